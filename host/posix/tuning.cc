// The tuning the program searches with: from the CPUs this process may use.
#include "host/posix/tuning.h"

#ifdef FILVANE_THREADS
#include "host/posix/system/usable_cpus.h"

SearchTuning default_search_tuning() {
  // One thread per CPU, the caller's included: it describes entries too
  // whenever it is not reading the directory or writing the report.
  const long helpers = usable_cpus() - 1;
  return SearchTuning{helpers < 0 ? 0 : helpers > HELPERS_MAX ? HELPERS_MAX : static_cast<int>(helpers),
                      HELPERS_AFTER};
}

#else

SearchTuning default_search_tuning() { return SearchTuning{0, 0}; }

#endif
