# The table engine's benchmarks: scans, appends, random positioning and memos on tables of the
# product's sesresults and quests shapes, generated in the benchmark's setup.
veldiag_add_benchmark(dbf_bench SOURCES dbf_table_bench.cpp DEPS veldiag_dbf_testing)
