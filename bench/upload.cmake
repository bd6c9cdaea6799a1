# The upload's FTP and HTTP transfers of a 100 MB package against the curl tool, to loopback
# servers.
veldiag_add_benchmark(upload_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_bench.cpp
                      DEPS veldiag_upload veldiag_upload_testing veldiag_platform_testing)
