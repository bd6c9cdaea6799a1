# The diagnostic package of an installation with 40 days of logs against `zip -j` of its files.
veldiag_add_benchmark(package_bench SOURCES package_bench.cpp
                      DEPS veldiag_package veldiag_platform_testing)
