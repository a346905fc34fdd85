# The scenario runner's tests reach the simulated platform only; its address space tells the
# framework's simulated process what it maps, so the runtime comes once more after it.
target_link_libraries(${name} PRIVATE korvex_core)
