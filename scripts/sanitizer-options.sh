# Sourced by the scripts that run sanitized programs: the first report of
# AddressSanitizer (leaks included) or UndefinedBehaviorSanitizer ends the program
# with a failure.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
