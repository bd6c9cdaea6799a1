# The window: how responsive it stays while the database check runs (only when the window is
# built).
if(TARGET veldiag_gui)
  veldiag_add_benchmark(gui_responsiveness_bench SOURCES gui_responsiveness_bench.cpp
                        DEPS veldiag_gui veldiag_sample veldiag_platform_testing)
endif()
