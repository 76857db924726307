qv_fuzz_target(elf_reader LIBS wexautils)
