# Sourced by the scripts that configure a build folder.
#
# configure_build_folder FOLDER [CMAKE_ARGUMENTS...] configures FOLDER from the source tree. A new
# folder is made for Ninja, which compiles a target's files while the libraries it links are still
# building; a folder made earlier keeps its own generator (CMake refuses to change it).
configure_build_folder() {
  local folder=$1
  shift
  local generator=()
  [ -f "$folder/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$folder" "${generator[@]}" "$@"
}
