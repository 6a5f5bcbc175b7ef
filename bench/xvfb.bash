# Sourced by the window benchmarks: a scratch folder ($work) and a private 1280x1024 X server (DISPLAY), both
# gone when the script ends.
work="$(mktemp -d)"
xvfb_pid=""
bench_cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap bench_cleanup EXIT
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r number <&3
export DISPLAY=":$number"
