# The production index through the table engine: reindex vs std::sort, seeks, appends with tags.
veldiag_add_benchmark(dbf_index_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbf_index_bench.cpp
                      DEPS veldiag_dbf_testing veldiag_schema)
