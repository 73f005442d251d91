#!/usr/bin/env python3
"""Throughput benchmark of quorvel: builds the converter and the benchmark
programs, generates egi input once, and measures, side by side:
  speed   quorvel, the plain iostream baseline, the from_chars floor
          (bench/from_chars_floor.cpp: a plain scan and from_chars, nothing
          encoded or written) and the I/O floor on the default input, in one
          hyperfine run: medians, MB/s, lines/s, peak memory, the three ratios
          (quorvel / I/O floor, quorvel / from_chars floor, speed-up over
          the baseline), and a check that quorvel and the baseline wrote the
          same bytes. The I/O floor (bench/io_floor.cpp) reads the same input in
          quorvel's 256 KiB blocks and writes as many bytes as quorvel's
          records in its 240 KiB blocks into the same output folder; `cat`
          of the input plus `dd` of the records is timed beside it. quorvel
          and the I/O floor are timed a second time writing into the build
          folder, which is on disk, so the first ratio is given for a
          memory-backed and for a disk-backed output folder
  memory  quorvel's peak resident memory on the default input, on 1 GiB of
          input streamed through a pipe, and on one line with a 100 MiB tail
  linear  quorvel's time per line on 200,000 lines and on the default input
  instructions  (not run by default) instructions a line of quorvel, the
          floor and the baseline under callgrind on 200,000 lines, and
          where quorvel's go: by the folder of src/ that each instruction
          was inlined from (platform, numeric, reader, reader/line, record,
          programs), then its costliest functions: counts that load on a
          shared machine does not disturb
  variants  (not run by default) each form of the conversion, run by the
          test-only program quorvel-in-form (fallback, sse2, avx2; a form
          it refuses with status 1 is named as not available on this
          processor), beside quorvel in the form it chooses itself:
          instructions a line under callgrind on 200,000 lines less an
          empty run, and the time on the default input over the I/O
          floor's, timed together; and a check that all wrote the same
          bytes
  layouts  (not run by default) the same recording in each layout of line
          that recorders and loggers write (egi_generate's layout options:
          signs that hover round zero or change every line, CR LF, further
          columns, tabs, padded fields, six, eight or nine decimals,
          exponents, a leading +, 17 significant digits), each form and
          quorvel's own choice on each: instructions a line under callgrind
          on 200,000 lines less an empty run, and the time on 1,000,000
          lines (or --lines) over the I/O floor's on the same input, all
          timed together; a check that every form wrote the same bytes;
          printed as a markdown table with the commit

Usage: bench/run.sh [--parts speed,memory,linear] [--lines N] [--runs N]
                    [--build DIR] [--no-build] [--jobs N]
                    [--commit REV] [--source DIR] [--out DIR]
                    [--layouts NAMES]
  --parts     which parts to run, comma-separated: speed, memory, linear,
              instructions, variants, layouts (default: speed,memory,linear)
  --lines     lines of the default input (default 2000000, about 90 MB);
              for layouts, of each timed input (default 1000000)
  --runs      timed runs of each program (default 5; medians are reported)
  --build     build and data folder (default: build-bench in this source
              folder); the generated inputs stay there for the next run
  --no-build  use the programs already built in the build folder
  --jobs      parallel build jobs (default 2)
  --commit    measure the project as committed at REV (e.g. HEAD), not the
              work tree, its benchmark programs included
  --source    measure the project in another source folder (a copy of
              this one with changes to try)
  --out       folder for the records written (default: a fresh folder in
              /dev/shm when it exists, else in the build folder); the
              records are removed at the end, and the folder when empty.
              Memory-backed output keeps disk writeback out of the timings,
              and every program writes the same bytes. The speed part also
              writes into a fresh folder in the build folder, for the
              disk-backed ratio.
  --layouts   the layouts part's layouts, comma-separated (default: all):
              benchmark, hover, flip, crlf, status, tabs, padded, six,
              eight, nine, exponent, plus, exact

Every program is built with the converter, as the release build is
(CMake's Release flags, -O3, and link-time optimization where the compiler
has it), plus -g, which leaves the code as it is and lets the instructions
part name the source folders. hyperfine times the programs (Debian package
hyperfine) one after the other, each after a warm-up run, in the same
minutes, so that a ratio compares programs under much the same load; callgrind
counts their instructions (valgrind).

Timings on a shared machine are noisy: compare ratios from one run of this
script, not absolute figures across runs.
"""

import glob
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

DAY, LEAPSEC = "5", "18"
SMALL = 200000  # lines of the callgrind parts' input
FORMS = ("fallback", "sse2", "avx2")

# The layouts part's layouts: name, egi_generate's options, the table's words.
LAYOUTS = (
    ("benchmark", [], "three decimals then seven, LF (the benchmark's)"),
    ("hover", ["--hover"], "roll and pitch hovering around zero, a sign flipping about once in 400 lines"),
    ("flip", ["--flip"], "a value whose sign changes from line to line"),
    ("crlf", ["--crlf"], "lines ending in CR LF"),
    ("status", ["--status"], "a fifth and sixth column (a status word, a quality figure)"),
    ("tabs", ["--tabs"], "tabs between the numbers"),
    ("padded", ["--width", "12"], "blank-padded fixed width"),
    ("six", ["--time-decimals", "6", "--decimals", "6"], "six decimals each"),
    ("eight", ["--decimals", "8"], "eight decimals"),
    ("nine", ["--decimals", "9"], "nine decimals"),
    ("exponent", ["--exponent"], "exponents (`%.7e`)"),
    ("plus", ["--plus"], "a leading `+`"),
    ("exact", ["--exact"], "17 significant digits (`%.17g`)"),
)
LAYOUT_NAMES = [name for name, _, _ in LAYOUTS]
LOG = "log"  # run()'s standard output into the log
PARTS = ("speed", "memory", "linear", "instructions", "variants", "layouts")


def fail(message, log=None):
    """Ends the run with status 1, the log of what failed first."""
    if log is not None:
        with open(log, errors="replace") as text:
            sys.stderr.write(text.read())
    if message:
        print("run.sh: " + message, file=sys.stderr)
    sys.exit(1)


def usage_error(message):
    print("run.sh: " + message, file=sys.stderr)
    sys.exit(2)


def parse_options(argv, root):
    options = {
        "parts": "speed,memory,linear", "lines": 2000000, "lines_given": False, "runs": 5,
        "build": os.path.join(root, "build-bench"), "do_build": True, "jobs": 2, "commit": "",
        "out": "", "source": root, "layouts": ",".join(LAYOUT_NAMES),
    }
    numbers = {"--lines": "lines", "--runs": "runs", "--jobs": "jobs"}
    texts = {"--parts": "parts", "--build": "build", "--commit": "commit", "--out": "out",
             "--source": "source", "--layouts": "layouts"}
    i = 0
    while i < len(argv):
        name = argv[i]
        if name in ("-h", "--help"):
            print(__doc__, end="")
            sys.exit(0)
        if name == "--no-build":
            options["do_build"] = False
            i += 1
            continue
        if name not in numbers and name not in texts:
            usage_error("unknown option %s (see --help)" % name)
        if i + 1 >= len(argv):
            usage_error("%s needs a value (see --help)" % name)
        value = argv[i + 1]
        if name in numbers:
            if not value.isdigit() or int(value) < 1:
                usage_error("%s takes a whole number above 0" % name)
            options[numbers[name]] = int(value)
            options["lines_given"] |= name == "--lines"
        elif name == "--source":
            if not os.path.isdir(value):
                usage_error("--source: no folder %s" % value)
            options["source"] = os.path.abspath(value)
        else:
            options[texts[name]] = value
        i += 2
    options["build"] = os.path.abspath(options["build"])
    for part in options["parts"].split(","):
        if part not in PARTS:
            usage_error("--parts takes " + ", ".join(PARTS))
    for layout in options["layouts"].split(","):
        if layout not in LAYOUT_NAMES:
            usage_error("--layouts takes " + ", ".join(LAYOUT_NAMES))
    return options


def needs(command, package):
    if shutil.which(command) is None:
        fail("%s is missing (Debian package %s)" % (command, package))


def run(command, log, stdout=subprocess.DEVNULL):
    """Runs a command, its standard error into log (and its standard output,
    given as LOG); ends the benchmark if it fails."""
    with open(log, "w") as errors:
        status = subprocess.call(command, stdout=errors if stdout == LOG else stdout, stderr=errors)
    if status != 0:
        fail(None, log)


def field(name, report):
    """A field of rusage_run's report line, by name."""
    with open(report) as text:
        values = re.findall(r"\b%s=(\S*)" % name, text.read())
    return values[-1] if values else ""


def file_system(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True).stdout.strip()


def mib(kib):
    return "%.2f MiB" % (float(kib) / 1024)


class Bench:
    def __init__(self, options, root):
        self.options = options
        self.root = root
        self.build = options["build"]
        self.data = os.path.join(self.build, "data")
        self.runs = options["runs"]
        self.status = 0
        os.makedirs(self.data, exist_ok=True)
        out = options["out"]
        if not out:
            if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
                out = tempfile.mkdtemp(prefix="quorvel-bench.", dir="/dev/shm")
            else:
                out = tempfile.mkdtemp(prefix="out.", dir=self.build)
        else:
            os.makedirs(out, exist_ok=True)
        self.out = out
        # The disk-backed twin of the output folder, for the speed part.
        self.out_disk = tempfile.mkdtemp(prefix="out-disk.", dir=self.build)

    def clean_up(self):
        for folder in (self.out, self.out_disk):
            for path in glob.glob(os.path.join(folder, "out-*.bin")):
                os.remove(path)
            try:
                os.rmdir(folder)
            except OSError:
                pass

    def path(self, name):
        return os.path.join(self.build, name)

    def record(self, name):
        return os.path.join(self.out, "out-%s.bin" % name)

    # One build folder a variant of the converter, each with the benchmark
    # programs beside it; the parts measure the release build.
    def build_variant(self, name, source):
        folder = self.path(name)
        if not self.options["do_build"]:
            return
        # The release build's flags for every program alike, so that the
        # figures are what users get and the comparison is of code, not
        # flags; -g on top lets the instructions part name the source folder
        # each instruction was inlined from. A folder configured by an older
        # run keeps its cached flags, so they are set here in full; one
        # configured from another source folder (--commit, --source) is made
        # afresh, as CMake refuses to switch.
        cache = os.path.join(folder, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache, errors="replace") as text:
                home = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", text.read(), re.M)
            if home is None or os.path.realpath(home.group(1)) != os.path.realpath(source):
                shutil.rmtree(folder)
        run(["cmake", "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
             "-DQUORVEL_BENCH=ON", "-DCMAKE_CXX_FLAGS=-g", "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG"],
            folder + ".cmake.log", stdout=LOG)
        run(["cmake", "--build", folder, "-j", str(self.options["jobs"])], folder + ".build.log",
            stdout=LOG)

    def prepare(self):
        options, root = self.options, self.root
        source = options["source"]
        if options["commit"]:
            source = self.path("source")
            if options["do_build"]:
                shutil.rmtree(source, ignore_errors=True)
                os.makedirs(source)
                archive = subprocess.Popen(["git", "-C", root, "archive", options["commit"]], stdout=subprocess.PIPE)
                untar = subprocess.call(["tar", "-x", "-C", source], stdin=archive.stdout)
                archive.stdout.close()
                if archive.wait() != 0 or untar != 0:
                    fail("cannot take revision %s" % options["commit"])
        self.source = source
        self.build_variant("release", source)
        self.quorvel = self.path("release/quorvel")
        self.in_form = self.path("release/quorvel-in-form")
        programs = self.path("release/bench")
        self.baseline = os.path.join(programs, "iostream_baseline")
        self.floor = os.path.join(programs, "from_chars_floor")
        # A revision from before its name measures the same floor as parse_floor.
        if not os.access(self.floor, os.X_OK) and os.access(os.path.join(programs, "parse_floor"), os.X_OK):
            self.floor = os.path.join(programs, "parse_floor")
        self.generate = os.path.join(programs, "egi_generate")
        self.rusage_run = os.path.join(programs, "rusage_run")
        self.io_floor = os.path.join(programs, "io_floor")
        self.empty = os.path.join(self.data, "empty.txt")
        open(self.empty, "w").close()

        def git(*arguments):
            done = subprocess.run(["git", "-C", root] + list(arguments), capture_output=True, text=True)
            return done.stdout.strip() if done.returncode == 0 else None

        if options["commit"]:
            commit = git("rev-parse", "--short", options["commit"])
        elif source != root:
            commit = "%s, converter from %s" % (git("rev-parse", "--short", "HEAD") or "unknown", source)
        else:
            commit = git("rev-parse", "--short", "HEAD") or "unknown"
            if git("status", "--porcelain", "--", "src", "CMakeLists.txt"):
                commit += " + uncommitted changes in src/"
        self.commit = commit
        print("quorvel benchmark: commit %s, %d cores, %s" % (commit, len(os.sched_getaffinity(0)), os.uname().machine))
        print("timing: hyperfine, %d runs each, medians" % self.runs)

    # Input files are kept between runs: the generator is deterministic. A
    # file older than the generator is made again.
    def input_for(self, count, layout="", arguments=()):
        name = "egi-%s%d.txt" % (layout + "-" if layout else "", count)
        path = os.path.join(self.data, name)
        if (not os.path.exists(path) or os.path.getsize(path) == 0
                or os.path.getmtime(path) < os.path.getmtime(self.generate)):
            with open(path + ".part", "w") as text:
                status = subprocess.call([self.generate, "--lines", str(count)] + list(arguments), stdout=text)
            if status != 0:
                fail("egi_generate %s failed with status %d" % (" ".join(arguments), status))
            os.replace(path + ".part", path)
        return path

    def time_commands(self, commands, runs=None):
        """Times the commands (name, argument list) in one hyperfine run; returns
        for each name its median wall seconds and its mean user + system
        seconds. On a shared machine the CPU time is the steadier of the two.
        Records of earlier runs are removed first, so that no run pays for
        freeing another's file."""
        report = self.path("hyperfine.json")
        prepare = "rm -f %s %s" % (shlex.quote(self.out) + "/out-*.bin", shlex.quote(self.out_disk) + "/out-*.bin")
        hyperfine = ["hyperfine", "--style", "basic", "--warmup", "1", "--runs", str(runs or self.runs),
                     "--export-json", report, "--prepare", prepare]
        hyperfine += [" ".join(shlex.quote(word) for word in command) for _, command in commands]
        run(hyperfine, self.path("hyperfine.log"), stdout=LOG)
        with open(report) as text:
            results = json.load(text)["results"]
        if len(results) != len(commands):
            fail("hyperfine reported %d commands of %d" % (len(results), len(commands)))
        return {name: (float(result["median"]), float(result["user"]) + float(result["system"]))
                for (name, _), result in zip(commands, results)}

    def peak_rss(self, command):
        """Peak resident memory of one run, in KiB; the command's status must be 0."""
        report = self.path("rusage-peak")
        run([self.rusage_run] + command, report)
        return field("max_rss_kib", report)

    def callgrind(self, name, command, options=()):
        """The user-space instructions of one run under callgrind."""
        out = self.path("callgrind-%s.out" % name)
        run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + list(options) + command,
            self.path("callgrind-%s.log" % name))
        with open(out) as text:
            for line in text:
                if line.startswith("summary:"):
                    return int(line.split()[1])
        fail("no summary line in " + out)

    def convert(self, command, input_path, name):
        return command + [input_path, self.record(name), DAY, LEAPSEC]

    def speed(self):
        lines = self.options["lines"]
        source = self.input_for(lines)
        size = os.path.getsize(source)
        print()
        print("== speed: %d lines, %d bytes" % (lines, size))
        for name, program in (("quorvel", self.quorvel), ("baseline", self.baseline)):
            run([self.rusage_run, "--stdout-to", self.path("summary-" + name)]
                + self.convert([program], source, name), self.path("rusage-" + name))
        run([self.rusage_run, self.floor, source], self.path("rusage-floor"))
        records = self.record("quorvel")
        with open(self.path("summary-quorvel"), "rb") as text:
            summary = text.read()
        if same_files(records, self.record("baseline")) and same_files(self.path("summary-quorvel"),
                                                                       self.path("summary-baseline")):
            print("output: quorvel and the baseline wrote identical bytes (%d bytes, summary line '%s')"
                  % (os.path.getsize(records), summary.decode(errors="replace").replace("\n", "")))
        else:
            print("output: MISMATCH between quorvel and the baseline (records or summary line)")
            subprocess.call("cmp %s %s | head -n 1" % (shlex.quote(records), shlex.quote(self.record("baseline"))),
                            shell=True)
            self.status = 1
        if not os.access(self.io_floor, os.X_OK):
            fail("%s is not built (a converter that builds the benchmark programs itself, from an older bench/)"
                 % self.io_floor)
        # The I/O floor writes what quorvel wrote: 60 bytes a record.
        record_bytes = str(os.path.getsize(records))
        run([self.rusage_run, self.io_floor, source, self.record("io"), record_bytes], self.path("rusage-io"))
        if str(os.path.getsize(self.record("io"))) != record_bytes:
            fail("io_floor wrote %d bytes, not %s" % (os.path.getsize(self.record("io")), record_bytes))
        rss = {name: field("max_rss_kib", self.path("rusage-" + name))
               for name in ("quorvel", "baseline", "floor", "io")}
        rss["quorvel_disk"], rss["io_disk"] = rss["quorvel"], rss["io"]
        disk = lambda name: os.path.join(self.out_disk, "out-%s.bin" % name)
        commands = [
            ("quorvel", self.convert([self.quorvel], source, "quorvel")),
            ("baseline", self.convert([self.baseline], source, "baseline")),
            ("floor", [self.floor, source]),
            ("io", [self.io_floor, source, self.record("io"), record_bytes]),
            # The same two into the disk-backed folder: there the kernel's
            # write path costs more, and the ratio is what a conversion onto a
            # disk sees.
            ("quorvel_disk", [self.quorvel, source, disk("quorvel"), DAY, LEAPSEC]),
            ("io_disk", [self.io_floor, source, disk("io"), record_bytes]),
        ]
        # The same floor from the shell's tools, as one command: three process
        # starts instead of one, cat's own block size, dd's 240 KiB blocks.
        if subprocess.call(["dd", "if=/dev/zero", "of=/dev/null", "bs=4", "count=6", "iflag=count_bytes",
                            "status=none"], stderr=subprocess.DEVNULL) == 0:
            commands.append(("catdd", ["sh", "-c", 'cat "$1" >/dev/null && exec dd if=/dev/zero of="$2" bs=245760 '
                                       'count="$3" iflag=count_bytes status=none', "sh", source,
                                       self.record("dd"), record_bytes]))
            rss["catdd"] = ""
        times = self.time_commands(commands)

        labels = {"baseline": "iostream", "floor": "from_chars", "io": "I/O floor", "catdd": "cat + dd",
                  "quorvel_disk": "quorvel, disk", "io_disk": "I/O, disk"}
        print("%-14s %9s %9s %9s %12s %12s" % ("program", "wall s", "CPU s", "MB/s", "lines/s", "peak RSS"))
        for name, _ in commands:
            wall, cpu = times[name]
            print("%-14s %9.3f %9.3f %9.1f %12.0f %12s" % (labels.get(name, name), wall, cpu, size / wall / 1e6,
                                                           lines / wall, mib(rss[name]) if rss[name] else "-"))
        print("(MB/s and lines/s from the wall time, of the input; CPU is user + system)")
        print("(I/O floor: reads the input in 256 KiB blocks, writes %s bytes in 240 KiB blocks, nothing computed)"
              % record_bytes)
        memory_fs, disk_fs = file_system(self.out), file_system(self.out_disk)
        print('(records written into %s (%s); "quorvel, disk" and "I/O, disk" into %s (%s))'
              % (self.out, memory_fs, self.out_disk, disk_fs))
        (q, qc), (b, bc), (f, fc), (i, ic) = (times[name] for name in ("quorvel", "baseline", "floor", "io"))
        (qd, qdc), (idisk, idc) = times["quorvel_disk"], times["io_disk"]
        print("%-34s %6.2f  wall, %6.2f  CPU (target <= 2.0)%s"
              % ("quorvel time / I/O floor time:", q / i, qc / ic, "" if q / i <= 2.0 else "  MISSED"))
        print("%-34s %6.2f  wall, %6.2f  CPU" % ("  records into " + memory_fs + ":", q / i, qc / ic))
        print("%-34s %6.2f  wall, %6.2f  CPU" % ("  records into " + disk_fs + ":", qd / idisk, qdc / idc))
        print("%-34s %6.2f  wall, %6.2f  CPU (target < 1.0)%s"
              % ("quorvel time / from_chars floor:", q / f, qc / fc, "" if q / f < 1.0 else "  MISSED"))
        print("%-34s %6.1fx wall, %6.1fx CPU (target >= 20x)%s"
              % ("speed-up over the iostream baseline:", b / q, bc / qc, "" if b / q >= 20 else "  MISSED"))
        if "catdd" in times:
            d, dc = times["catdd"]
            print("%-34s %6.2f  wall, %6.2f  CPU (for reference)" % ("quorvel time / cat + dd time:", q / d, qc / dc))

    def memory(self):
        lines = self.options["lines"]
        print()
        print("== memory: peak resident memory of quorvel (target <= 4 MiB)")
        source = self.input_for(lines)
        rss_default = self.peak_rss(self.convert([self.quorvel], source, "quorvel"))
        print("default input, %d lines:                %s" % (lines, mib(rss_default)))

        def through_pipe(generator, output, report):
            # Generated into a pipe, nothing of the input on disk.
            with open(report, "w") as errors:
                feed = subprocess.Popen([self.generate] + generator, stdout=subprocess.PIPE)
                status = subprocess.call([self.rusage_run, self.quorvel, "/dev/stdin", output, DAY, LEAPSEC],
                                         stdin=feed.stdout, stdout=subprocess.DEVNULL, stderr=errors)
                feed.stdout.close()
                feed.wait()
            if status != 0:
                fail(None, report)

        report = self.path("rusage-gib")
        through_pipe(["--bytes", str(1024 ** 3)], "/dev/null", report)
        rss_gib = field("max_rss_kib", report)
        print("1 GiB of input through a pipe:              %s  (%s s)" % (mib(rss_gib), field("wall_s", report)))
        report = self.path("rusage-tail")
        through_pipe(["--lines", "1", "--tail", str(100 * 1024 * 1024)], self.record("tail"), report)
        rss_tail = field("max_rss_kib", report)
        print("one line with a 100 MiB tail, through a pipe: %s  (%d bytes written)"
              % (mib(rss_tail), os.path.getsize(self.record("tail"))))
        largest = max(int(rss_default), int(rss_gib), int(rss_tail))
        print("largest: %.2f MiB%s" % (largest / 1024, "" if largest <= 4096 else "  MISSED"))

    def linear(self):
        lines = self.options["lines"]
        print()
        print("== linear: quorvel's time per line (target: within 20%)")
        small, large = self.input_for(SMALL), self.input_for(lines)
        commands = [
            ("empty", self.convert([self.quorvel], self.empty, "empty")),
            ("small", self.convert([self.quorvel], small, "small")),
            ("large", self.convert([self.quorvel], large, "quorvel")),
            # The floor on the same inputs tells the machine's part from the
            # converter's.
            ("floor_empty", [self.floor, self.empty]),
            ("floor_small", [self.floor, small]),
            ("floor_large", [self.floor, large]),
        ]
        # Short runs are the noisier: at least 15 of each.
        times = self.time_commands(commands, runs=max(self.runs, 15))
        for program, prefix in (("quorvel", ""), ("floor", "floor_")):
            (e, ec), (s, sc), (l, lc) = (times[prefix + size] for size in ("empty", "small", "large"))
            print("%-8s %9s  %9s %9s %13s %13s %13s %13s"
                  % (program, "lines", "wall s", "CPU s", "wall ns/line", "CPU ns/line", "wall, net", "CPU, net"))
            print("%-8s %9d  %9.4f %9.4f" % ("", 0, e, ec))
            ps, pl = s / SMALL * 1e9, l / lines * 1e9
            cs, cl = sc / SMALL * 1e9, lc / lines * 1e9
            qs, ql = (s - e) / SMALL * 1e9, (l - e) / lines * 1e9
            ds, dl = (sc - ec) / SMALL * 1e9, (lc - ec) / lines * 1e9
            print("%-8s %9d  %9.4f %9.4f %13.1f %13.1f %13.1f %13.1f" % ("", SMALL, s, sc, ps, cs, qs, ds))
            print("%-8s %9d  %9.4f %9.4f %13.1f %13.1f %13.1f %13.1f" % ("", lines, l, lc, pl, cl, ql, dl))
            r = ps / pl
            text = ("%s time per line, small / large: %.2f wall, %.2f CPU; net of start-up %.2f wall, %.2f CPU"
                    % (program, r, cs / cl, qs / ql, ds / dl))
            if program == "quorvel":
                text += " (target within 20%%)%s" % ("" if 1 / 1.2 <= r <= 1.2 else "  MISSED")
            print(text)
        print("(net: less the run on an empty input, which is start-up alone)")

    def instructions(self):
        print()
        print("== instructions: callgrind on 200,000 lines")
        small = self.input_for(SMALL)
        # quorvel's costs by instruction, with addresses and names written out
        # in full, for the folders below.
        ir = {
            "quorvel": self.callgrind("quorvel", self.convert([self.quorvel], small, "small"),
                                      ["--dump-instr=yes", "--compress-pos=no", "--compress-strings=no"]),
            "floor": self.callgrind("floor", [self.floor, small]),
            "baseline": self.callgrind("baseline", self.convert([self.baseline], small, "baseline-small")),
        }
        q, f, b = ir["quorvel"], ir["floor"], ir["baseline"]
        print("instructions a line: quorvel %.0f, floor %.0f, baseline %.0f" % (q / SMALL, f / SMALL, b / SMALL))
        print("baseline / quorvel: %.1fx; quorvel / floor: %.2f" % (b / q, q / f))
        self.by_folder()
        if shutil.which("callgrind_annotate"):
            print("quorvel's costliest functions (instructions, share):")
            annotated = subprocess.run(["callgrind_annotate", self.path("callgrind-quorvel.out")],
                                       capture_output=True, text=True).stdout.split("\n")
            start = next((n for n, line in enumerate(annotated) if "file:function" in line), None)
            if start is not None:
                end = next((n for n in range(start + 1, len(annotated)) if annotated[n] == ""), len(annotated))
                for line in annotated[start + 2:min(end, start + 12)]:
                    line = re.sub(r"\([^()]*\)$", "", re.sub(r" \[[^]]*\]$", "", line))
                    print(("  " + line)[:120])

    def by_folder(self):
        """quorvel's instructions by the folder of src/ each was inlined from.

        Everything of the converter is inlined into main, so an instruction's
        folder is that of the innermost source file of src/ it was inlined
        from (addr2line -i), not its function's; standard headers inlined
        into the converter count where they were inlined. A cost line is
        address, source line and instructions; the line after a calls= line
        is the cost of the call, counted where it is spent."""
        quorvel = os.path.realpath(self.quorvel)
        sources = os.path.abspath(self.source) + "/src/"
        own, other = {}, {}
        obj, skip = "", False
        with open(self.path("callgrind-quorvel.out")) as text:
            for line in text:
                if line.startswith("ob="):
                    obj = line[3:].rstrip("\n")
                elif line.startswith("calls="):
                    skip = True
                elif line.startswith("0x"):
                    if skip:
                        skip = False
                        continue
                    words = line.split()
                    cost = int(words[2]) if len(words) > 2 else 0
                    if obj == quorvel:
                        address = words[0][2:].lstrip("0")
                        own[address] = own.get(address, 0) + cost
                    else:
                        other[obj] = other.get(obj, 0) + cost
        # addr2line: an address, then its source places, innermost first.
        places = subprocess.run(["addr2line", "-a", "-i", "-e", quorvel],
                                input="".join("0x%s\n" % address for address in own),
                                capture_output=True, text=True).stdout.split("\n")
        folder, current = {}, None
        for place in places:
            if re.fullmatch(r"0x[0-9a-f]+", place):
                current = place[2:].lstrip("0")
                continue
            file = re.sub(r":[^:]*$", "", re.sub(r" \(discriminator [0-9]+\)$", "", place))
            if current not in folder and file.startswith(sources):
                inside = file[len(sources):]
                folder[current] = "src/" + (inside[:inside.rindex("/")] if "/" in inside else inside)
        weight = {}
        for address, cost in own.items():
            name = folder.get(address, "quorvel, outside src/")
            weight[name] = weight.get(name, 0) + cost
        for obj, cost in other.items():
            name = "outside quorvel: " + obj.rsplit("/", 1)[-1]
            weight[name] = weight.get(name, 0) + cost
        total = sum(weight.values())
        print("quorvel's instructions by the folder of src/ they come from:")
        rest = 0
        for name, cost in sorted(weight.items(), key=lambda item: (-item[1], item[0])):
            if cost >= total / 1000:
                print("  %-40s %6.1f%% %8.1f a line" % (name, 100 * cost / total, cost / SMALL))
            else:
                rest += cost
        if rest > 0:
            print("  %-40s %6.1f%% %8.1f a line" % ("the rest, each below 0.1%", 100 * rest / total, rest / SMALL))

    def forms(self):
        """The forms to measure: quorvel's own choice first, then each form
        quorvel-in-form runs here, as (name, label, command); and the forms
        refused, with the program's words.

        quorvel-in-form FORM INPUT OUTPUT DAY LEAPSEC runs the converter's own
        run function in the named form, and exits with status 1 (and one line
        on standard error) for a form it does not know or this processor
        cannot run; it is built with the benchmark programs, beside quorvel."""
        if not os.access(self.in_form, os.X_OK):
            fail("%s is not built (a converter from before quorvel-in-form)" % self.in_form)
        measured = [("chosen", "quorvel, its own choice", [self.quorvel])]
        refused = []
        for form in FORMS:
            log = self.path("in-form-%s.log" % form)
            with open(log, "w") as errors:
                status = subprocess.call([self.in_form, form, self.empty, self.record("probe"), DAY, LEAPSEC],
                                         stdout=subprocess.DEVNULL, stderr=errors)
            if status == 1:
                with open(log) as text:
                    refused.append("%s: %s" % (form, text.readline().rstrip("\n")))
            elif status != 0:
                fail("quorvel-in-form %s failed on an empty input, status %d:" % (form, status), log)
            else:
                measured.append((form, "quorvel-in-form " + form, [self.in_form, form]))
        return measured, refused

    def variants(self):
        measured, refused = self.forms()
        print()
        print("== variants: each form of the conversion, and quorvel in the form it chooses")
        lines = self.options["lines"]
        source, small = self.input_for(lines), self.input_for(SMALL)
        net = {}
        for name, _, prefix in measured:
            with open(self.path("summary-" + name), "w") as summary:
                run(self.convert(prefix, source, name), self.path("run-%s.log" % name), stdout=summary)
            net[name] = (self.callgrind(name + "-small", self.convert(prefix, small, name + "-small"))
                         - self.callgrind(name + "-empty", self.convert(prefix, self.empty, name + "-empty")))
        for name, label, _ in measured[1:]:
            if not (same_files(self.record("chosen"), self.record(name))
                    and same_files(self.path("summary-chosen"), self.path("summary-" + name))):
                print("output: MISMATCH between quorvel and the " + label)
                self.status = 1
        record_bytes = str(os.path.getsize(self.record("chosen")))
        commands = [(name, self.convert(prefix, source, name)) for name, _, prefix in measured]
        commands.append(("io", [self.io_floor, source, self.record("io"), record_bytes]))
        times = self.time_commands(commands)
        io, io_cpu = times["io"]
        print("%-36s %12s %9s %9s %14s" % ("variant", "instr./line", "wall s", "CPU s", "/ I/O floor"))
        for name, label, _ in measured:
            wall, cpu = times[name]
            print("%-36s %12.1f %9.3f %9.3f %6.2f wall, %5.2f CPU"
                  % (label, net[name] / SMALL, wall, cpu, wall / io, cpu / io_cpu))
        print("%-36s %12s %9.3f %9.3f" % ("I/O floor", "-", io, io_cpu))
        for line in refused:
            print("not available on this processor: " + line)
        # Which form quorvel took, as its instructions tell: the form whose
        # count a line is nearest its own.
        if len(measured) > 1:
            apart, nearest = min((abs(net[name] - net["chosen"]), name) for name, _, _ in measured[1:])
            print("quorvel's own choice, by its instructions: %s (%.1f a line apart)" % (nearest, apart / SMALL))
        print("(instructions: user space, callgrind, on %d lines less an empty run; times on %d lines," % (SMALL, lines))
        print(" records into %s (%s), timed together by hyperfine)" % (self.out, file_system(self.out)))

    def layouts(self):
        measured, refused = self.forms()
        lines = self.options["lines"] if self.options["lines_given"] else 1000000
        chosen = [layout for layout in LAYOUTS if layout[0] in self.options["layouts"].split(",")]
        print()
        print("== layouts: each form on each layout of line")
        # egi_generate from before its layout options refuses them with its usage.
        if subprocess.call([self.generate, "--lines", "0", "--hover"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) != 0:
            fail("%s has no layout options (a revision from before them)" % self.generate)
        empty = {name: self.callgrind(name + "-empty", self.convert(prefix, self.empty, name + "-empty"))
                 for name, _, prefix in measured}
        net, commands, same = {}, [], True
        for layout, arguments, _ in chosen:
            source = self.input_for(lines, layout, arguments)
            small = self.input_for(SMALL, layout, arguments)
            # Each form's records and summary line on the timed input, kept as
            # a digest so that one output at a time sits in the output folder.
            digests = {}
            for name, _, prefix in measured:
                run_name = "%s-%s" % (layout, name)
                summary = self.path("summary-" + run_name)
                with open(summary, "w") as text:
                    run(self.convert(prefix, source, run_name), self.path("run-%s.log" % run_name), stdout=text)
                digests[name] = (digest(self.record(run_name)), digest(summary))
                record_bytes = str(os.path.getsize(self.record(run_name)))
                os.remove(self.record(run_name))
                net[layout, name] = self.callgrind(
                    run_name + "-small", self.convert(prefix, small, run_name + "-small")) - empty[name]
                os.remove(self.record(run_name + "-small"))
                commands.append(((layout, name), self.convert(prefix, source, run_name)))
            for name, label, _ in measured[1:]:
                if digests[name] != digests["chosen"]:
                    print("output: MISMATCH between quorvel and the %s on the layout %s" % (label, layout))
                    same = False
                    self.status = 1
            commands.append(((layout, "io"), [self.io_floor, source, self.record(layout + "-io"), record_bytes]))
        times = self.time_commands(commands)
        if same:
            print("output: every form wrote the same bytes as quorvel on every layout")
        # The forms in their order, then quorvel's own choice.
        names = [name for name, _, _ in measured[1:]] + ["chosen"]
        print()
        print("Layouts at commit %s. Each cell: instructions a line under callgrind (user space, %d lines "
              "less an empty run) / wall time over the I/O floor's (%d lines, records into %s, medians of %d "
              "runs, all timed together by hyperfine)." % (self.commit, SMALL, lines, file_system(self.out),
                                                           self.runs))
        print()
        header = ["layout of the lines"] + ["quorvel's choice" if name == "chosen" else name for name in names]
        print("| " + " | ".join(header + ["I/O floor"]) + " |")
        print("|---" + "|---:" * len(header) + "|")
        for layout, _, words in chosen:
            io = times[layout, "io"][0]
            cells = [words] + ["{:,.1f} / {:.2f}x".format(net[layout, name] / SMALL, times[layout, name][0] / io)
                               for name in names]
            print("| " + " | ".join(cells + ["%.3f s" % io]) + " |")
        # CPU time moves less than wall time under other load.
        print()
        print("The same runs' CPU time (user + system) over the I/O floor's:")
        print()
        print("| " + " | ".join(header + ["I/O floor"]) + " |")
        print("|---" + "|---:" * len(header) + "|")
        for layout, _, words in chosen:
            io = times[layout, "io"][1]
            cells = [words] + ["%.2fx" % (times[layout, name][1] / io) for name in names]
            print("| " + " | ".join(cells + ["%.3f s" % io]) + " |")
        for line in refused:
            print("not available on this processor: " + line)
        print("(egi_generate's options for each layout: %s)" % "; ".join(
            "%s %s" % (layout, " ".join(arguments) or "(none)") for layout, arguments, _ in chosen))


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest()


def same_files(first, second):
    return subprocess.call(["cmp", "-s", first, second]) == 0


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    options = parse_options(sys.argv[1:], root)
    parts = options["parts"].split(",")
    needs("hyperfine", "hyperfine")
    if {"instructions", "variants", "layouts"} & set(parts):
        needs("valgrind", "valgrind")
    sys.stdout.reconfigure(line_buffering=True)
    bench = Bench(options, root)
    try:
        bench.prepare()
        for part in PARTS:
            if part in parts:
                getattr(bench, part)()
    finally:
        bench.clean_up()
    return bench.status


if __name__ == "__main__":
    sys.exit(main())
