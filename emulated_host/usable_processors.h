// How many processors this process may run on: the affinity mask where the
// system has one (taskset, a render farm's cgroup, a container's CPU set),
// else every hardware thread. A job given two processors of a large
// machine then starts two workers, not one per processor of the machine,
// which would only take turns on the two it has.
#pragma once

namespace emulated_host {

// At least 1.
int UsableProcessors();

}  // namespace emulated_host
