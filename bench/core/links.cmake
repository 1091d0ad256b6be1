# The clip benchmark writes its movie with the SWF writer and its scripts with the assembler.
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE vireo_actionasm vireo_swfwriter)
