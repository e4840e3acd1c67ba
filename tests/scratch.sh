# Sourced by the scripts that render with POV-Ray:  . scratch.sh TOOL...
# Each TOOL must be installed (otherwise exit 77: skipped); then a scratch directory,
# removed at the end, becomes the current directory ($work).
for tool in "$@"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
