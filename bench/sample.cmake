# Writing sample installations: bench/sample_write.cpp.
veldiag_add_benchmark(sample_write_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_write.cpp
                      DEPS veldiag_sample)
