# Compound index: bulk build against std::sort, random seeks, live inserts.
veldiag_add_benchmark(cdx_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdx_bench.cpp
                      DEPS veldiag_cdx veldiag_platform_testing)
