#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from the build tree,
# installed with apt-get, `orvo_player --version` from PATH, the installed
# program started under Xvfb to its login screen, then removed, with nothing
# left under /usr.
#
#   tests/package/tst_package.sh BUILD_DIR [OUTPUT_DIR]
#
# It changes the machine only for its own run: it needs root (or sudo without
# a password) and skips (exit code 77) without, when ORVO is installed
# already, or when apt-get would install anything besides the package (a
# dependency that is missing would stay behind). Runs one at a time per
# machine. The login screen's screenshot is left in OUTPUT_DIR.
set -euo pipefail
build="$(cd "$1" && pwd)"
out="${2:-$build/tests/package}"
mkdir -p "$out"

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  SUDO=(sudo -n)
else
  skip "installing a package needs root or sudo without a password"
fi
for tool in cpack apt-get dpkg-deb xvfb-run import; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/bootstrap installs it)"
done

# One package test per machine at a time (several build trees may share it).
exec 9>/tmp/orvo-package-test.lock
flock 9

if dpkg-query -W -f='${Status}' orvo 2>/dev/null | grep -q "install ok installed"; then
  skip "ORVO is installed on this machine already; the test leaves it alone"
fi

work="$(mktemp -d)"
home="$work/home"
mkdir -p "$home"
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    "${SUDO[@]}" apt-get remove -y -qq --purge -o DPkg::Lock::Timeout=300 orvo >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package, from this build tree.
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/cpack/orvo_*.deb)"
echo "package: $(basename "$deb")"

# What it holds and what it needs.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's#^\./#/#' >"$work/contents"
for path in /usr/bin/orvo_player /usr/lib/orvo/orvo_player /usr/lib/orvo/data/libapp.so \
            /usr/share/applications/orvo.desktop /usr/share/applications/orvo-tv.desktop \
            /usr/share/metainfo/tv.orvo.player.metainfo.xml \
            /usr/share/icons/hicolor/48x48/apps/orvo.png /usr/share/icons/hicolor/256x256/apps/orvo.png; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
if grep -q "orvo_fake" "$work/contents"; then fail "the package holds a test tool"; fi
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libmpv2 libqt6quick6 qml6-module-qtquick-controls; do
  case "$depends" in *"$dep"*) ;; *) fail "Depends lacks $dep: $depends" ;; esac
done

# apt-get must add nothing but the package: anything else would stay behind.
simulated="$(apt-get install --simulate -o Debug::NoLocking=1 "$deb" 2>/dev/null | awk '/^Inst /{ print $2 }')"
extra="$(echo "$simulated" | grep -vx orvo || true)"
[ -z "$extra" ] || skip "apt-get would also install: $(echo $extra)"

"${SUDO[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; fail "apt-get install failed"; }
installed=1

# On PATH, answering without a display.
version="$(env -u DISPLAY orvo_player --version)"
[ "$version" = "ORVO $(dpkg-deb -f "$deb" Version)" ] || fail "orvo_player --version said: $version"
[ "$(readlink -f "$(command -v orvo_player)")" = /usr/lib/orvo/orvo_player ] || fail "orvo_player is not the installed one"

# The installed program, started as its desktop entry does, to its login
# screen (it says so when ORVO_TRACE_STARTUP is set), with a screenshot.
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/orvo.desktop)"
cat >"$work/start.sh" <<SCRIPT
#!/usr/bin/env bash
$exec_line >"$work/orvo.out" 2>"$work/orvo.err" &
pid=\$!
for _ in \$(seq 300); do
  grep -q "orvo: first usable screen: LoginScreen" "$work/orvo.err" && break
  kill -0 \$pid 2>/dev/null || break
  sleep 0.1
done
sleep 0.5
import -window root "$out/installed_login.png"
kill \$pid
wait \$pid || true
SCRIPT
chmod +x "$work/start.sh"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  ORVO_TRACE_STARTUP=1 ORVO_DISABLE_SECRET_SERVICE=1 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$work/start.sh"
grep -q "orvo: first usable screen: LoginScreen" "$work/orvo.err" \
  || { cat "$work/orvo.err"; fail "the installed program did not reach its login screen"; }
colours="$(convert "$out/installed_login.png" -format %k info:)"
[ "$colours" -gt 16 ] || fail "the screenshot is nearly blank ($colours colours)"
echo "login screen: $out/installed_login.png"

# Removed: the package is gone and so is every file it brought.
"${SUDO[@]}" apt-get remove -y -qq --purge -o DPkg::Lock::Timeout=300 orvo >"$work/remove.log" 2>&1 \
  || { cat "$work/remove.log"; fail "apt-get remove failed"; }
installed=0
if dpkg-query -W -f='${Status}' orvo 2>/dev/null | grep -q "installed"; then fail "orvo is still installed"; fi
left=""
while read -r path; do
  [ -n "$path" ] && [ "$path" != / ] || continue
  # Folders the system shares (/usr/share/icons/...) stay; ours must go.
  if [ -e "$path" ] || [ -L "$path" ]; then
    case "$path" in
      /usr/lib/orvo*|*/orvo.png|*/orvo*.desktop|*/tv.orvo.player*|/usr/bin/orvo_player) left="$left $path" ;;
    esac
  fi
done <"$work/contents"
[ -z "$left" ] || fail "left behind after removal:$left"
echo "PASS: installed, ran and removed cleanly"
