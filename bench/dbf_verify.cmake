# The whole-table check next to the reindex of the same table.
veldiag_add_benchmark(dbf_verify_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbf_verify_bench.cpp
                      DEPS veldiag_dbf veldiag_schema veldiag_sample veldiag_platform_testing)
