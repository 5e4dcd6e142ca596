# The hardening flags that Debian builds its packages with (dpkg-buildflags):
# stack protector, fortified libc calls, a read-only GOT bound at start-up.
# Sanitizer and fuzz builds bring their own instrumentation instead.
if(NOT CORV_SANITIZE AND NOT CORV_FUZZ)
  add_compile_options(-fstack-protector-strong)
  # Fortified calls need the optimiser; a Debug build has none.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
