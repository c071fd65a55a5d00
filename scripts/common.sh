# Shared by run.sh and test.sh: installs the Debian packages the build needs and builds.

DOVRA_PACKAGES=(
  g++ make ninja-build cmake pkg-config lld
  qt6-base-dev libqt6opengl6-dev qt6-charts-dev qt6-translations-l10n
  libsqlcipher-dev sqlcipher sqlite3 libssl-dev qtkeychain-qt6-dev libfreexl-dev libxlsxwriter-dev libminizip-dev libpoppler-cpp-dev qpdf
  fonts-noto-cjk xvfb xauth xdotool imagemagick
  poppler-utils unzip desktop-file-utils appstream file python3 python3-xlwt
)

dovra_install_packages() {
  local missing=() p
  for p in "${DOVRA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "These Debian packages are missing and there is no sudo: ${missing[*]}" >&2
      echo "Install them as root, then run this again." >&2
      exit 1
    fi
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# A new build folder is made for Ninja, which starts the next step as soon as one ends, where
# make walks each target's own makefiles in turn, and compiles the libraries in batches
# (DOVRA_UNITY_BUILD); a folder made before keeps its generator and settings.
dovra_configure() {
  local fresh=()
  [ -f "$DOVRA_ROOT/build/CMakeCache.txt" ] || fresh=(-G Ninja -DDOVRA_UNITY_BUILD=ON)
  cmake -S "$DOVRA_ROOT" -B "$DOVRA_ROOT/build" "${fresh[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}
