# Table store: the repair of large damaged tables against a plain copy of the same files.
veldiag_add_benchmark(tablestore_repair_bench SOURCES tablestore_repair_bench.cpp
                      DEPS veldiag_tablestore veldiag_sample veldiag_schema veldiag_dbf_testing)
