# Sourced by the test command's steps: zz_jobs prints how many jobs a build
# or a CTest run starts at once. nproc counts the processors this process
# may run on, but a container given a CPU quota (2 CPUs on a large host, as
# a CI runner often is) still sees every processor of the host there: so
# many jobs would share the 2 CPUs, and the tests that wait for another
# process would wait for their turn. The quota, rounded up, caps the count.
zz_jobs() {
  local jobs quota="" period=""
  jobs=$(nproc)
  if [[ -r /sys/fs/cgroup/cpu.max ]]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [[ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us && -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]]; then
    quota=$(</sys/fs/cgroup/cpu/cpu.cfs_quota_us)
    period=$(</sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  # "max" (version 2) or -1 (version 1): no quota.
  if [[ "$quota" =~ ^[0-9]+$ && "$period" =~ ^[0-9]+$ ]] && ((quota > 0 && period > 0)); then
    local allowed=$(((quota + period - 1) / period))
    ((allowed < jobs)) && jobs=$allowed
  fi
  echo "$jobs"
}
