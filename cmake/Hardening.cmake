# The hardening Debian builds its own packages with (dpkg-buildflags with hardening=+all),
# for the optimised builds, which are the ones installed and packaged. Fortified libc calls
# need optimisation; the sanitizer and fuzz builds (Debug) keep their own checks instead.
# The compiler already makes position-independent executables; bindnow with relro leaves
# the whole relocation table read-only once the program has started.
set(talvo_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_definitions("$<${talvo_optimised}:_FORTIFY_SOURCE=2>")
add_compile_options("$<${talvo_optimised}:-fstack-protector-strong>")
add_link_options("$<${talvo_optimised}:-Wl,-z,relro,-z,now>")
