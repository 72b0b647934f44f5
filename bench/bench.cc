// SPDX-License-Identifier: MIT
// Times filvane against the system-call floor and against the tools a user
// would pick instead, on directories of many entries that it builds once and
// reuses. Runs alternate, several times over; medians are reported.
//
//   filvane_bench [--entries N[,N...]] [--repeat R] [--data DIR] [--smoke] [--check]
//   filvane_bench --slow-fs T[,T...] [--readdir-latency T] [--cold] [--entries N] [--cold-entries N] [--repeat R]
//   filvane_bench --cold [--cold-entries N] [--repeat R]
//
// The directories are kept in DIR (by default bench-data in the build tree).
// With two sizes or more it also writes the time per entry of each command
// as a table and a gnuplot script there, and the plot as SVG where gnuplot is
// installed (plot.dat, plot.gp, plot.svg).
//
// --slow-fs lists a directory (10,000 entries by default) through the slow
// file system instead, one mount for each time T that it waits in each
// getattr and lookup (0.2ms,1ms), all commands alternating over all mounts;
// with --readdir-latency each mount also waits that long in each readdir.
// --cold lists a directory of 1,000,000 entries on the local disk with the
// page cache dropped before each run, where this process may drop it, on
// 1 CPU, all of them, and the sweep of 4, 8 and 12 that all are judged by.
// --smoke runs each mode once, small.
// A missed target is a figure to read, not a failure of the command: it ends
// with status 0 unless --check asks for status 1 when a target is missed.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "bench/slow_mount.h"

namespace {

struct Options {
  std::vector<long> entries = {200000};
  bool entries_given = false;
  int repeat = 11;
  bool repeat_given = false;
  std::string data = BENCH_DATA_DIR;
  bool smoke = false;
  bool check = false;                  // --check: status 1 when a target is missed
  std::vector<std::string> latencies;  // --slow-fs: the wait of each mount
  std::string readdir_latency;         // and in each of its readdir requests
  bool cold = false;
  long cold_entries = 1000000;
  std::string baseline;  // --baseline: another build of filvane, timed alternating with this one
};

struct Command {
  std::string label;
  std::vector<std::string> argv;
  int cpus;  // CPUs it may run on: 1, 2, or 0 for all of this process's
  std::vector<double> seconds;
  long peak_kib = 0;                       // the most any run took
  bool cold = false;                       // the page cache is dropped before each run
  std::vector<double> run_peaks_kib = {};  // each run's peak
};

// Whether each target was met, told as each is judged.
struct Judge {
  bool smoke;
  bool all_met = true;
  int judged = 0;
  void operator()(const char* what, double value, double limit) {
    ++judged;
    const bool met = value <= limit;
    all_met = all_met && met;
    if (smoke) {
      std::printf("  %-52s %8.3f  (target <= %.2f, not judged on a smoke run)\n", what, value, limit);
    } else {
      std::printf("  %-52s %8.3f  (target <= %.2f: %s)\n", what, value, limit, met ? "met" : "MISSED");
    }
  }
};

// Thrown to end the run; the slow file system's mounts are taken away as
// the stack unwinds.
struct Failure {
  std::string what;
};

[[noreturn]] void die(const std::string& what) { throw Failure{what + ": " + std::strerror(errno)}; }

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) die("sched_getaffinity");
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + path);
}

// N entries: a few hundred subdirectories among files of varied names,
// sizes (sparse, so the disk is spared) and modification times.
std::string ensure_entries(const std::string& data, long count) {
  const std::string dir = data + "/entries-" + std::to_string(count);
  if (exists(dir + ".ready")) return dir;
  if (exists(dir) && std::system(("rm -rf '" + dir + "'").c_str()) != 0) die("rm " + dir);
  std::fprintf(stderr, "building %s ...\n", dir.c_str());
  make_directory(dir);
  const long subdirectories = std::min(300L, std::max(1L, count / 100));
  const long every = count / subdirectories;
  static const char tail[] = "_abcdefghijklmnopq";
  for (long i = 0; i < count; ++i) {
    char leaf[64];  // the name in the directory; the directory's path may be of any length
    struct timespec times[2];
    times[0].tv_sec = 1420070400 + i * 4513 % 900000000;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (i % every == 0 && i / every < subdirectories) {
      std::snprintf(leaf, sizeof leaf, "dir_%06ld", i);
      const std::string name = dir + "/" + leaf;
      make_directory(name);
      utimensat(AT_FDCWD, name.c_str(), times, 0);
      continue;
    }
    std::snprintf(leaf, sizeof leaf, "file_%07ld%.*s.dat", i, static_cast<int>(i % 17), tail);
    const std::string name = dir + "/" + leaf;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("create " + name);
    if (ftruncate(fd, static_cast<off_t>(i * 7919 % 2000000)) != 0) die("ftruncate");
    futimens(fd, times);
    close(fd);
  }
  const int ready = open((dir + ".ready").c_str(), O_WRONLY | O_CREAT, 0644);
  if (ready >= 0) close(ready);
  return dir;
}

// Entries with 255-character names, for the cost of matching many stars.
std::string ensure_long_names(const std::string& data, long count) {
  const std::string dir = data + "/long-names-" + std::to_string(count);
  if (exists(dir + ".ready")) return dir;
  std::fprintf(stderr, "building %s ...\n", dir.c_str());
  make_directory(dir);
  for (long i = 0; i < count; ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%07ld", i);
    const std::string path = dir + "/" + number + std::string(255 - 7, 'a');
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) die("create " + path);
    close(fd);
  }
  const int ready = open((dir + ".ready").c_str(), O_WRONLY | O_CREAT, 0644);
  if (ready >= 0) close(ready);
  return dir;
}

// Whether the directory is an indexed ext4 one, which the listing reads by
// ranges of its name hashes when it has helpers.
bool hashed_ext4(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  struct statfs file_system;
  int flags = 0;
  const bool hashed = fstatfs(fd, &file_system) == 0 && file_system.f_type == 0xEF53 &&
                      ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL) != 0;
  close(fd);
  return hashed;
}

// Opens `path` to be written anew, or ends the benchmark.
std::FILE* create(const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) die("create " + path);
  return out;
}

// The start of each gnuplot script, whose first argument is the SVG's path.
#define SVG_TERMINAL                                                            \
  "set terminal svg size 760,520 dynamic font 'sans,12' background '#ffffff'\n" \
  "set output '%s'\n"

// Draws what `script` plots with gnuplot, where it is installed.
void draw(const std::string& table, const std::string& script, const std::string& svg) {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    std::printf("gnuplot is not installed: no plot drawn (its data: %s, its script: %s)\n", table.c_str(),
                script.c_str());
    return;
  }
  if (std::system(("gnuplot '" + script + "'").c_str()) != 0) {
    std::printf("gnuplot failed: no plot drawn\n");
    return;
  }
  std::printf("plot: %s\n", svg.c_str());
}

// The cold listing's time on each count of CPUs given (all of them: the
// helpers at work found as it goes), against ls -laU and the target of
// 1.05 of the best count, as a table, a gnuplot script and its SVG.
void write_cold_plot(const std::string& data, const std::vector<std::pair<int, double>>& sweep, double ls, double best,
                     long entries) {
  const std::string table = data + "/cold.dat";
  const std::string script = data + "/cold.gp";
  const std::string svg = data + "/cold.svg";
  std::FILE* out = create(table);
  std::fprintf(out, "# CPUs given, then seconds: filvane, ls -laU, 1.05 of the best of 4, 8, 12 and all\n");
  for (const auto& [cpus, seconds] : sweep) std::fprintf(out, "%d %.4f %.4f %.4f\n", cpus, seconds, ls, 1.05 * best);
  std::fclose(out);
  out = create(script);
  std::fprintf(out,
               SVG_TERMINAL
               "set title 'Listing %ld entries, cold disk, on each count of CPUs'\n"
               "set logscale y\nset xlabel 'CPUs given (taskset; all: the helpers at work found as it goes)'\n"
               "set ylabel 'seconds'\nset key below\nset grid\n"
               "plot '%s' using 1:3 with lines title 'ls -laU', \\\n"
               "     '' using 1:4 with lines dashtype 2 title '1.05 of the best count', \\\n"
               "     '' using 1:2 with linespoints pointtype 7 title 'filvane'\n",
               svg.c_str(), entries, table.c_str());
  std::fclose(out);
  draw(table, script, svg);
}

// The time per entry of each command at each size, for the plot.
struct PlotRow {
  long entries;
  double floor, one_core, two_cores, all_cores, ls, find;  // seconds
};

// Writes the plot's data and a gnuplot script beside the directories, and an
// SVG plot with gnuplot where it is installed.
void write_plot(const std::string& data, const std::vector<PlotRow>& rows, std::size_t cores) {
  const std::string table = data + "/plot.dat";
  const std::string script = data + "/plot.gp";
  const std::string svg = data + "/plot.svg";
  std::FILE* out = create(table);
  std::fprintf(out,
               "# entries, then microseconds per entry: floor, filvane 1 core, 2 cores, all cores, ls -laU, find\n");
  for (const PlotRow& row : rows) {
    const double per = 1e6 / static_cast<double>(row.entries);
    std::fprintf(out, "%ld %.4f %.4f %.4f %.4f %.4f %.4f\n", row.entries, row.floor * per, row.one_core * per,
                 row.two_cores * per, row.all_cores * per, row.ls * per, row.find * per);
  }
  std::fclose(out);
  out = create(script);
  std::fprintf(out,
               SVG_TERMINAL
               "set title 'Listing a directory, warm cache, on a machine of %zu cores'\n"
               "set logscale xy\nset xlabel 'entries'\nset ylabel 'microseconds per entry'\n"
               "set key below\nset grid\nset format x '%%.0s%%c'\n"
               "plot '%s' using 1:6 with linespoints title 'ls -laU', \\\n"
               "     '' using 1:7 with linespoints title 'find -printf', \\\n"
               "     '' using 1:2 with linespoints title 'floor: getdents64 + statx', \\\n"
               "     '' using 1:3 with linespoints title 'filvane, 1 core', \\\n"
               "     '' using 1:4 with linespoints title 'filvane, 2 cores', \\\n"
               "     '' using 1:5 with linespoints title 'filvane, all cores'\n",
               svg.c_str(), cores, table.c_str());
  std::fclose(out);
  draw(table, script, svg);
}

// Writes back what is dirty and drops the page cache, the dentries and the
// inodes, so that the next listing reads the disk.
bool drop_caches() {
  sync();
  const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool dropped = write(fd, "3\n", 2) == 2;
  close(fd);
  return dropped;
}

void run_once(Command& command, const std::vector<int>& cpus) {
  if (command.cold && !drop_caches()) die("drop the page cache");
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) {
    if (command.cpus > 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int i = 0; i < command.cpus && i < static_cast<int>(cpus.size()); ++i)
        CPU_SET(cpus[static_cast<std::size_t>(i)], &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv;
    for (std::string& arg : command.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) die("wait4");
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    throw Failure{command.label + " failed (status " + std::to_string(status) + ")"};
  }
  command.seconds.push_back(static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
  command.peak_kib = std::max(command.peak_kib, usage.ru_maxrss);
  command.run_peaks_kib.push_back(static_cast<double>(usage.ru_maxrss));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs every command `repeat` times, alternating, after one warm-up round
// (of every command, or of those in `warm_up` when it is given).
void measure(std::vector<Command>& commands, int repeat, const std::vector<int>& cpus,
             std::vector<Command> warm_up = {}) {
  if (warm_up.empty()) {
    for (Command& command : commands) run_once(command, cpus);
    for (Command& command : commands) command.seconds.clear();
  }
  for (Command& command : warm_up) run_once(command, cpus);
  for (int round = 0; round < repeat; ++round) {
    for (Command& command : commands) run_once(command, cpus);
  }
}

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    items.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return items;
}

[[noreturn]] void usage() {
  std::fprintf(
      stderr,
      "usage: filvane_bench [--entries N[,N...]] [--repeat R] [--data DIR] [--baseline FILVANE] [--smoke] [--check]\n"
      "       filvane_bench --slow-fs T[,T...] [--readdir-latency T] [--cold] [--entries N] [--cold-entries N] "
      "[--repeat R] [--data DIR] [--check]\n"
      "       filvane_bench --cold [--cold-entries N] [--repeat R] [--data DIR] [--check]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--entries" && has_value) {
      options.entries.clear();
      for (const std::string& item : split_list(argv[++i])) options.entries.push_back(std::atol(item.c_str()));
      options.entries_given = true;
    } else if (arg == "--repeat" && has_value) {
      options.repeat = std::max(1, std::atoi(argv[++i]));
      options.repeat_given = true;
    } else if (arg == "--data" && has_value) {
      options.data = argv[++i];
    } else if (arg == "--slow-fs" && has_value) {
      options.latencies = split_list(argv[++i]);
    } else if (arg == "--readdir-latency" && has_value) {
      options.readdir_latency = argv[++i];
    } else if (arg == "--cold") {
      options.cold = true;
    } else if (arg == "--cold-entries" && has_value) {
      options.cold_entries = std::atol(argv[++i]);
    } else if (arg == "--baseline" && has_value) {
      options.baseline = argv[++i];
    } else if (arg == "--smoke") {
      options.smoke = true;
    } else if (arg == "--check") {
      options.check = true;
    } else {
      usage();
    }
  }
  if (options.smoke) {
    options.entries = {3000};
    options.repeat = 1;
    options.latencies = {"0.2ms"};
    options.cold = true;
    options.cold_entries = 3000;
  } else if (!options.latencies.empty() || options.cold) {
    // A run through a slow mount or a cold disk takes seconds, not milliseconds.
    if (!options.repeat_given) options.repeat = 5;
    if (!options.entries_given) options.entries = {10000};
  }
  for (long count : options.entries) {
    if (count < 2) {
      std::fprintf(stderr, "filvane_bench: --entries takes numbers of 2 or more\n");
      std::exit(2);
    }
  }
  if (options.cold_entries < 2) {
    std::fprintf(stderr, "filvane_bench: --cold-entries takes a number of 2 or more\n");
    std::exit(2);
  }
  return options;
}

// The warm local directories: filvane against the floor and the other tools.
void bench_warm(const Options& options, const std::vector<int>& cpus, Judge& judge) {
  const bool two_cores = cpus.size() >= 2;
  std::vector<long> peaks;
  // Each way filvane ran, whole listings only: its peak at each size.
  std::vector<std::pair<std::string, std::vector<double>>> peaks_by_run;
  std::vector<PlotRow> plot_rows;

  for (long count : options.entries) {
    const std::string dir = ensure_entries(options.data, count);
    const std::string pattern = dir + "/*";
    std::vector<Command> commands = {
        {"floor (getdents64 + statx)", {FLOOR_PATH, dir}, 1, {}, 0},
        {"filvane, 1 core", {FILVANE_PATH, pattern}, 1, {}, 0},
        {"filvane, 2 cores", {FILVANE_PATH, pattern}, 2, {}, 0},
        {"filvane, 7 cores", {FILVANE_PATH, pattern}, 7, {}, 0},
        {"filvane, all cores", {FILVANE_PATH, pattern}, 0, {}, 0},
        {"ls -laU", {"ls", "-laU", dir}, 1, {}, 0},
        {"find -printf", {"find", dir, "-maxdepth", "1", "-printf", "%s %TT %f\n"}, 1, {}, 0},
        {"filvane, one file named", {FILVANE_PATH, dir + "/file_0000001_.dat"}, 0, {}, 0},
    };
    const bool seven_cores = cpus.size() >= 8;
    if (!seven_cores) commands.erase(commands.begin() + 3);
    if (!two_cores) commands.erase(commands.begin() + 2);
    if (!options.baseline.empty()) {
      // Timed in the same rounds, so that both builds meet the same machine.
      commands.push_back({"baseline, 1 core", {options.baseline, pattern}, 1, {}, 0});
      if (two_cores) commands.push_back({"baseline, 2 cores", {options.baseline, pattern}, 2, {}, 0});
      if (seven_cores) commands.push_back({"baseline, 7 cores", {options.baseline, pattern}, 7, {}, 0});
      commands.push_back({"baseline, all cores", {options.baseline, pattern}, 0, {}, 0});
    }
    measure(commands, options.repeat, cpus);
    auto time_of = [&](const char* label) {
      for (const Command& command : commands) {
        if (command.label == label) return median(command.seconds);
      }
      return 0.0;
    };
    std::printf("%ld entries, warm cache, %s\n", count,
                hashed_ext4(dir) ? "an indexed ext4 directory: read by ranges of its name hashes on all cores"
                                 : "read from start to end");
    for (const Command& command : commands) {
      std::printf("  %-28s %10.2f ms  peak %6ld KiB, median %6.0f\n", command.label.c_str(),
                  median(command.seconds) * 1e3, command.peak_kib, median(command.run_peaks_kib));
    }
    const double floor = time_of("floor (getdents64 + statx)");
    const double single = time_of("filvane, 1 core");
    plot_rows.push_back({count, floor, single, time_of("filvane, 2 cores"), time_of("filvane, all cores"),
                         time_of("ls -laU"), time_of("find -printf")});
    std::printf("  ratios\n");
    // At a million entries one core must keep what it had before the reading by ranges.
    judge("filvane 1 core / floor", single / floor, count >= 1000000 ? 1.12 : 1.15);
    judge("filvane 1 core / ls -laU", single / time_of("ls -laU"), 0.45);
    std::printf("  %-52s %8.3f\n", "filvane 1 core / find -printf", single / time_of("find -printf"));
    if (two_cores) judge("filvane 2 cores / floor", time_of("filvane, 2 cores") / floor, 0.60);
    const bool judged_at_scale = count >= 1000000 && hashed_ext4(dir);
    if (seven_cores && judged_at_scale) {
      judge("filvane 7 cores / floor", time_of("filvane, 7 cores") / floor, 0.20);
    } else if (seven_cores) {
      std::printf("  %-52s %8.3f\n", "filvane 7 cores / floor", time_of("filvane, 7 cores") / floor);
    }
    if (judged_at_scale && cpus.size() >= 15) {
      judge("filvane all cores / floor", time_of("filvane, all cores") / floor, 0.12);
    } else {
      std::printf("  %-52s %8.3f\n", "filvane all cores / floor", time_of("filvane, all cores") / floor);
    }
    judge("one file named / whole listing (all cores)",
          time_of("filvane, one file named") / time_of("filvane, all cores"), count >= 1000000 ? 0.01 : 1.0);
    long peak = 0;
    for (const Command& command : commands) {
      if (command.argv[0] != FILVANE_PATH) continue;
      peak = std::max(peak, command.peak_kib);
      if (command.argv[1] != pattern) continue;
      // Compared by the median of the runs' peaks: which pages a run
      // touches varies with how its threads start, by 10% and more.
      auto run = std::find_if(peaks_by_run.begin(), peaks_by_run.end(),
                              [&](const auto& known) { return known.first == command.label; });
      if (run == peaks_by_run.end()) run = peaks_by_run.insert(peaks_by_run.end(), {command.label, {}});
      run->second.push_back(median(command.run_peaks_kib));
    }
    peaks.push_back(peak);
    judge("filvane peak memory, MiB", peak / 1024.0, 4.0);
    if (!options.baseline.empty()) {
      std::printf("  %-52s %8.3f\n", "baseline 1 core / floor", time_of("baseline, 1 core") / floor);
      if (two_cores) std::printf("  %-52s %8.3f\n", "baseline 2 cores / floor", time_of("baseline, 2 cores") / floor);
      if (seven_cores) {
        std::printf("  %-52s %8.3f\n", "baseline 7 cores / floor", time_of("baseline, 7 cores") / floor);
      }
      std::printf("  %-52s %8.3f\n", "baseline all cores / floor", time_of("baseline, all cores") / floor);
    }
    std::printf("\n");
  }
  if (plot_rows.size() >= 2) write_plot(options.data, plot_rows, cpus.size());
  if (peaks.size() >= 2) {
    const auto [low, high] = std::minmax_element(peaks.begin(), peaks.end());
    judge("filvane peak memory, largest / smallest N", static_cast<double>(*high) / static_cast<double>(*low), 1.10);
    for (const auto& [label, run_peaks] : peaks_by_run) {
      const auto [least, most] = std::minmax_element(run_peaks.begin(), run_peaks.end());
      judge((label + " median peak, largest / smallest N").c_str(), *most / *least, 1.10);
    }
  }

  const long long_count = std::min(20000L, std::max(1000L, options.entries.front() / 10));
  const std::string long_dir = ensure_long_names(options.data, long_count);
  std::string stars = "*";
  for (int i = 1; i < 30; ++i) stars += "a*";
  // The worst case of matching with backtracking: no name matches, and every
  // place in it is tried against the whole run of a.
  const std::string run_of_a = "*" + std::string(128, 'a') + "b";
  std::vector<Command> matching = {
      {"filvane '*'", {FILVANE_PATH, long_dir + "/*"}, 1, {}, 0},
      {"filvane with 30 stars", {FILVANE_PATH, long_dir + "/" + stars}, 1, {}, 0},
      {"filvane '*' 128 a 'b'", {FILVANE_PATH, long_dir + "/" + run_of_a}, 1, {}, 0},
  };
  measure(matching, options.repeat, cpus);
  std::printf("%ld entries with 255-character names, 1 core\n", long_count);
  for (const Command& command : matching) {
    std::printf("  %-28s %10.2f ms\n", command.label.c_str(), median(command.seconds) * 1e3);
  }
  judge("30 stars / '*'", median(matching[1].seconds) / median(matching[0].seconds), 2.0);
  judge("'*' 128 a 'b' / '*'", median(matching[2].seconds) / median(matching[0].seconds), 2.0);
  std::printf("\n");
}

double median_of(const std::vector<Command>& commands, const std::string& label) {
  for (const Command& command : commands) {
    if (command.label == label) return median(command.seconds);
  }
  return 0.0;
}

// Through the slow file system: filvane on 1, 2 and all cores against ls and
// find, one mount for each wait, every command alternating over every mount.
void bench_slow_fs(const Options& options, const std::vector<int>& cpus, Judge& judge) {
  std::string why_not;
  if (!can_mount_slow_fs(SLOW_FS_PATH, &why_not)) {
    std::printf("slow file system: not run: %s\n\n", why_not.c_str());
    return;
  }
  const long count = options.smoke ? 300 : options.entries.front();
  const std::string source = ensure_entries(options.data, count);
  std::vector<std::unique_ptr<SlowMount>> mounts;
  std::vector<Command> commands;
  std::vector<Command> warm_up;
  for (const std::string& latency : options.latencies) {
    const std::string mountpoint = options.data + "/slow-" + latency;
    make_directory(mountpoint);
    std::vector<std::string> waits = {"--latency", latency};
    if (!options.readdir_latency.empty()) waits.insert(waits.end(), {"--readdir-latency", options.readdir_latency});
    mounts.push_back(std::make_unique<SlowMount>(SLOW_FS_PATH, source, mountpoint, waits));
    if (!mounts.back()->mounted()) {
      std::printf("slow file system: not run: %s\n\n", mounts.back()->why_not().c_str());
      return;
    }
    const std::string pattern = mountpoint + "/*";
    const std::string at = ", " + latency;
    commands.push_back({"filvane, 1 core" + at, {FILVANE_PATH, pattern}, 1, {}, 0});
    if (cpus.size() >= 2) commands.push_back({"filvane, 2 cores" + at, {FILVANE_PATH, pattern}, 2, {}, 0});
    commands.push_back({"filvane, all cores" + at, {FILVANE_PATH, pattern}, 0, {}, 0});
    commands.push_back({"ls -laU" + at, {"ls", "-laU", mountpoint}, 1, {}, 0});
    commands.push_back(
        {"find -printf" + at, {"find", mountpoint, "-maxdepth", "1", "-printf", "%s %TT %f\n"}, 1, {}, 0});
    warm_up.push_back({"warm-up", {FILVANE_PATH, pattern}, 0, {}, 0});
  }
  // Warming up the source directory once through each mount is enough: the
  // mount itself caches nothing.
  measure(commands, options.repeat, cpus, warm_up);
  for (const std::string& latency : options.latencies) {
    const std::string at = ", " + latency;
    std::printf("%ld entries through the slow file system, %s in each getattr and lookup%s%s%s\n", count,
                latency.c_str(), options.readdir_latency.empty() ? "" : ", ", options.readdir_latency.c_str(),
                options.readdir_latency.empty() ? "" : " in each readdir");
    for (const Command& command : commands) {
      if (command.label.size() < at.size() ||
          command.label.compare(command.label.size() - at.size(), at.size(), at) != 0) {
        continue;
      }
      std::printf("  %-28s %10.2f ms  peak %6ld KiB\n",
                  command.label.substr(0, command.label.size() - at.size()).c_str(), median(command.seconds) * 1e3,
                  command.peak_kib);
    }
    const double ls = median_of(commands, "ls -laU" + at);
    const double single = median_of(commands, "filvane, 1 core" + at);
    const double all = median_of(commands, "filvane, all cores" + at);
    std::printf("  ratios (the targets are those of listing with stats in flight beyond the cores)\n");
    const bool one_ms = latency == "1ms";
    judge("filvane 1 core / ls -laU", single / ls, one_ms ? 0.05 : 0.1);
    if (cpus.size() >= 2) {
      std::printf("  %-52s %8.3f\n", "filvane 2 cores / ls -laU", median_of(commands, "filvane, 2 cores" + at) / ls);
    }
    if (one_ms) {
      judge("filvane all cores / ls -laU", all / ls, 0.03);
    } else {
      std::printf("  %-52s %8.3f\n", "filvane all cores / ls -laU", all / ls);
    }
    std::printf("  %-52s %8.3f\n", "find -printf / ls -laU", median_of(commands, "find -printf" + at) / ls);
    std::printf("\n");
  }
}

// A cold local directory: the page cache dropped before each run.
void bench_cold(const Options& options, const std::vector<int>& cpus, Judge& judge) {
  if (!drop_caches()) {
    std::printf("cold disk: not run: the page cache cannot be dropped here (/proc/sys/vm/drop_caches: %s)\n\n",
                std::strerror(errno));
    return;
  }
  const std::string dir = ensure_entries(options.data, options.cold_entries);
  const std::string pattern = dir + "/*";
  std::vector<Command> commands = {
      {"filvane, 1 core", {FILVANE_PATH, pattern}, 1, {}, 0, true},
      {"filvane, all cores", {FILVANE_PATH, pattern}, 0, {}, 0, true},
      {"ls -laU", {"ls", "-laU", dir}, 1, {}, 0, true},
  };
  // The sweep: fixed counts of CPUs, against which all of them are judged,
  // in the same rounds.
  std::vector<std::string> sweep;
  for (int count : {4, 8, 12}) {
    if (count >= static_cast<int>(cpus.size())) continue;
    sweep.push_back("filvane, " + std::to_string(count) + " cores");
    commands.push_back({sweep.back(), {FILVANE_PATH, pattern}, count, {}, 0, true});
  }
  // Each run starts cold: a warm-up would warm nothing.
  measure(commands, options.repeat, cpus, {{"no warm-up", {"true"}, 1, {}, 0}});
  std::printf("%ld entries on the local disk, cold: the page cache dropped before each run\n", options.cold_entries);
  for (const Command& command : commands) {
    std::printf("  %-28s %10.2f ms  peak %6ld KiB\n", command.label.c_str(), median(command.seconds) * 1e3,
                command.peak_kib);
  }
  const double ls = median_of(commands, "ls -laU");
  std::printf("  ratios (the targets are those of listing with stats in flight beyond the cores)\n");
  judge("filvane 1 core / ls -laU, cold", median_of(commands, "filvane, 1 core") / ls, 0.1);
  judge("filvane all cores / ls -laU, cold", median_of(commands, "filvane, all cores") / ls, 0.06);
  double best = median_of(commands, "filvane, all cores");
  for (const std::string& label : sweep) best = std::min(best, median_of(commands, label));
  judge("filvane all cores / the best count of cores, cold", median_of(commands, "filvane, all cores") / best, 1.05);
  std::vector<std::pair<int, double>> points = {{1, median_of(commands, "filvane, 1 core")}};
  for (const std::string& label : sweep) points.emplace_back(std::atoi(label.c_str() + 9), median_of(commands, label));
  points.emplace_back(static_cast<int>(cpus.size()), median_of(commands, "filvane, all cores"));
  write_cold_plot(options.data, points, ls, best, options.cold_entries);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options options = parse(argc, argv);
  const std::vector<int> cpus = allowed_cpus();
  make_directory(options.data);
  const bool warm = options.smoke || (options.latencies.empty() && !options.cold);
  std::printf("filvane benchmark: %zu cores, %d runs each, medians, output to /dev/null\n\n", cpus.size(),
              options.repeat);
  Judge judge{options.smoke};
  try {
    if (warm) bench_warm(options, cpus, judge);
    if (!options.latencies.empty()) bench_slow_fs(options, cpus, judge);
    if (options.cold) bench_cold(options, cpus, judge);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "filvane_bench: %s\n", failure.what.c_str());
    return 2;
  }
  if (options.smoke) return 0;
  std::printf("%s\n", judge.judged == 0 ? "no target judged"
                      : judge.all_met   ? "all targets met"
                                        : "some targets missed");
  return judge.all_met || !options.check ? 0 : 1;
}
