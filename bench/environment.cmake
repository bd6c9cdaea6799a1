# The environment probe on a sample machine against reading every file it reads once.
veldiag_add_benchmark(environment_probe_bench SOURCES environment_probe_bench.cpp
                      DEPS veldiag_environment veldiag_sample veldiag_platform_testing)
