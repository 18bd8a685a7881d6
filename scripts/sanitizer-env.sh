# Sourced by the sanitizer test run and the fuzzers: the first report stops
# the program with a stack; leaks are reported at exit.
export ASAN_OPTIONS=halt_on_error=1:print_stacktrace=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
