# The table engine's fuzz targets (built with clang: -DVELDIAG_FUZZ=ON).
veldiag_add_fuzzer(dbf_open SOURCES dbf_open.cpp DEPS veldiag_dbf)
veldiag_add_fuzzer(dbf_expression SOURCES dbf_expression.cpp DEPS veldiag_dbf)
