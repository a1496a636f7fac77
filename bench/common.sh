# Helpers shared by the benchmark scripts; sourced, not run. The caller sets
# DIR (where the data lives) and DATA (the random file in it) first.

die() {
  echo "bench: $*" >&2
  exit 1
}

q() { printf '%q' "$1"; }

# Makes DATA, MB mebibytes of random bytes, unless it has that size already.
# Answers 0 when it made a new one.
make_random() {
  make_random_bytes $(($1 * 1024 * 1024))
}

# The same for a size in bytes.
make_random_bytes() {
  local bytes=$1
  if [[ -f $DATA && $(stat -c %s "$DATA") -eq $bytes ]]; then return 1; fi
  echo "bench: making $bytes bytes of random data" >&2
  head -c "$bytes" /dev/urandom >"$DATA.tmp"
  mv "$DATA.tmp" "$DATA"
}

# The median, smallest and largest of the numbers on standard input, one a
# line, printed as "median min max"; "- - -" for none.
median_min_max() {
  sort -g | awk '{v[NR] = $1}
    END {if (!NR) {print "- - -"; exit}
         m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
         printf "%.6f %.6f %.6f\n", m, v[1], v[NR]}'
}

# The median, min and max of the case named NAME in a csv that hyperfine
# wrote, found by the column names of its first line.
hyperfine_median_min_max() {
  awk -F, -v name="$2" '
    NR == 1 {for (i = 1; i <= NF; i++) col[$i] = i; next}
    $1 == name {print $col["median"], $col["min"], $col["max"]; found = 1}
    END {if (!found) print "- - -"}' "$1"
}

# Runs a command under a time limit of BENCH_TIMEOUT seconds; appends
# "wall-seconds peak-KiB status" to TIMES. The wall clock is the shell's, to
# the microsecond (time(1) gives hundredths); the peak memory is time(1)'s,
# of the command itself. A command still running at the limit is ended
# (status 124, as timeout(1) answers). Answers the command's own status.
BENCH_TIMEOUT=${BENCH_TIMEOUT:-300}
run_limited() {
  local times=$1 status=0 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$times.one" timeout -k 10 "$BENCH_TIMEOUT" "$@" || status=$?
  end=$EPOCHREALTIME
  # time(1) puts a line of its own before the figure when the status is not
  # 0; the figure is on the last line.
  awk -v s="$start" -v e="$end" -v m="$(tail -n 1 "$times.one")" -v st="$status" \
    'BEGIN {printf "%.6f %s %s\n", e - s, m, st}' >>"$times"
  rm -f "$times.one"
  return "$status"
}

# Whether a status of run_limited is the time limit's: 124, or 137 when the
# command had to be killed.
timed_out() { [[ $1 -eq 124 || $1 -eq 137 ]]; }

# Makes TARGET with the command that follows unless it is newer than the
# random data; writes a temporary file first so that an interrupted run
# leaves nothing half made behind.
make_file() {
  local target=$1
  shift
  if [[ -s $target && $target -nt $DATA ]]; then return 0; fi
  echo "bench: making $(basename "$target")" >&2
  "$@" >"$target.tmp"
  mv "$target.tmp" "$target"
}

mime_mail() {
  printf 'From: bench@localhost\nSubject: data.bin\nMIME-Version: 1.0\n'
  printf 'Content-Type: application/octet-stream; name="data.bin"\n'
  printf 'Content-Transfer-Encoding: base64\n\n'
  cat data.b64
}

# The random data encoded as UU, bare base64, a MIME mail and XX, in the
# current directory (which holds data.bin).
make_encodings() {
  make_file data.uue uuencode data.bin data.bin
  make_file data.b64 base64 -w 76 data.bin
  make_file data.eml mime_mail
  # uuenview writes one part to standard output when it is given no line
  # limit and no -o; check that it stayed one file.
  make_file data.xxe uuenview -x data.bin
  [[ $(grep -c '^begin ' data.xxe) -eq 1 ]] || die "data.xxe does not hold exactly one begin line"
  make_file data.yenc uuenview -y data.bin
  make_file data.b64m uuencode -m data.bin data.bin
  # The data of the begin-base64 file alone, for base64 -d beside it.
  make_file data.b64m.raw sed -e '1d' -e '/^====$/,$d' data.b64m
}

# The number of timed rounds of every paired comparison, and the directory
# the runs write into (each run a new directory in it, removed after).
BENCH_PAIRS=${BENCH_PAIRS:-5}
[[ $BENCH_PAIRS =~ ^[1-9][0-9]*$ ]] || die "BENCH_PAIRS holds \"$BENCH_PAIRS\", not a count"

# One run of COMMAND (a shell command line) in which {out} stands for the
# directory OUT; prints "wall-seconds peak-KiB status". The wall clock is the
# shell's, to the microsecond; the peak is time(1)'s, the largest of the
# processes the command ran. A run still going after BENCH_TIMEOUT seconds
# is ended (status 124 or 137).
run_in() {
  local out=$1 cmd=${2//\{out\}/$1} status=0 start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$out.mem" timeout -k 10 "$BENCH_TIMEOUT" bash -c "$cmd" >/dev/null 2>"$out.err" ||
    status=$?
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v m="$(tail -n 1 "$out.mem")" -v st="$status" \
    'BEGIN {printf "%.6f %s %s\n", e - s, m, st}'
  rm -f "$out.mem"
}

# Runs the commands that follow round robin, ROUNDS rounds (A B C A B C
# ...), so that any two of them alternate and meet the same load; every run
# writes into a new directory under SCRATCH. Appends "round index seconds
# peak-KiB status" to TIMES for each run. A command that ran into the time
# limit is not run again (its later rounds are left out).
rounds() {
  local times=$1 n=$2 r k out line
  shift 2
  local cmds=("$@") dead=()
  mkdir -p "$SCRATCH"
  for ((r = 1; r <= n; r++)); do
    for ((k = 1; k <= ${#cmds[@]}; k++)); do
      [[ -z ${dead[k]-} ]] || continue
      out=$(mktemp -d "$SCRATCH/run.XXXXXX")
      line=$(run_in "$out" "${cmds[k - 1]}")
      rm -rf "$out" "$out.err"
      echo "$r $k $line" >>"$times"
      if timed_out "${line##* }"; then dead[k]=1; fi
    done
  done
}

# The values over the rounds of TIMES of an awk expression in t[1], t[2],
# ... (the seconds of the commands in that round), e.g. "t[2] / t[1]", one
# a line; rounds without every command it names (one ran into the time
# limit) are left out.
round_values() {
  local expr need
  expr=$(sed 's/t\[\([0-9]*\)\]/T[r "," \1]/g' <<<"$2")
  need=$(grep -o 't\[[0-9]*\]' <<<"$2" | sort -u | sed 's/t\[\([0-9]*\)\]/((r "," \1) in T)/' | paste -sd '&' | sed 's/&/ \&\& /g')
  awk "\$5 != 124 && \$5 != 137 {T[\$1 \",\" \$2] = \$3; if (\$1 > R) R = \$1}
    END {for (r = 1; r <= R; r++) if ($need) printf \"%.6f\\n\", $expr}" "$1"
}

# The median of those values; "-" for none.
round_median() { round_values "$1" "$2" | median_min_max | awk '{print $1}'; }

# The largest peak memory in KiB of command K in TIMES; "-" for none.
round_peak() { awk -v k="$2" '$2 == k && $4 > m {m = $4} END {print (m ? m : "-")}' "$1"; }

# Whether command K ran into the time limit in TIMES.
round_timed_out() { awk -v k="$2" '$2 == k && ($5 == 124 || $5 == 137) {f = 1} END {exit !f}' "$1"; }

# The machine, for the head of a table: processor, cores, kernel, load.
machine_line() {
  printf '%s, %s cores, Linux %s; load average %s\n' \
    "$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)" "$(nproc)" "$(uname -r)" \
    "$(cut -d ' ' -f 1-3 /proc/loadavg)"
}

# "MISS" when VALUE is not within the goal (OP is <= or >=, against GOAL),
# "ok" when it is, "-" when there is no value.
goal_mark() {
  awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN {
    if (v == "-" || v == "") {print "-"; exit}
    ok = op == "<=" ? v + 0 <= g + 0 : v + 0 >= g + 0
    print ok ? "ok" : "MISS"}'
}
