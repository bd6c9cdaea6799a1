# Host layer: resolving Windows path text on the host.
veldiag_add_benchmark(platform_resolve_bench SOURCES platform_resolve_bench.cpp
                      DEPS veldiag_platform_testing)
