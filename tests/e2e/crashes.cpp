// Ends in an unhandled access violation: the program of the test that a crash under Wine is a
// failure (windows_crash_test.sh).

#include <windows.h>

int main() {
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}
