// A launcher that starts and never confirms, as a broken new version would:
// it waits until it is ended, so the update helper's confirmation wait runs
// out and the helper restores the previous files.
#include <unistd.h>

int main() {
  for (;;) ::pause();
}
