# The scripted sessions that the Windows and the ARM builds, and the
# installed program, are compared on with the Linux program, byte for byte.
# Sourced by the checks; each entry is NAME, the input for Windows and the
# input for Linux, as printf formats (on Windows Ctrl+Z ends the input and
# CR LF is a line break). Then, to compare one session's two transcripts:
#
#   play FOLDER NAME INPUT COMMAND...   plays INPUT (a printf format) to
#                                       COMMAND: its output in FOLDER/NAME,
#                                       its standard error in NAME.err, its
#                                       exit status in NAME.status
#   same_transcripts FOLDER EXPECTED GOT [quiet]
#                                       whether GOT's run ended as EXPECTED's
#                                       did, wrote the same bytes and nothing
#                                       on its standard error; says where they
#                                       part, unless quiet
# shellcheck shell=bash
SESSION_NAMES=()
SESSION_WINDOWS_INPUTS=()
SESSION_LINUX_INPUTS=()
session() {
  SESSION_NAMES+=("$1")
  SESSION_WINDOWS_INPUTS+=("$2")
  SESSION_LINUX_INPUTS+=("$3")
}

thousand_answers=$(for _ in $(seq 1000); do printf '1\\n'; done)
session "a session: right or wrong answers, the stop, the closing read" \
  '40\n59\n  63\n1000\n7\n' '40\n59\n  63\n1000\n7\n'
session "CR LF line endings read like LF" \
  '40\r\n59\r\n1000\r\n7\r\n' '40\n59\n1000\n7\n'
session "Ctrl+Z ends the input as the end of input does" \
  '40\n59\n\032\n63\n1000\n7\n' '40\n59\n'
session "Ctrl+Z inside a line" \
  '40\n5\0329\n' '40\n5'
session "no input at all" '' ''
session "the cap of 1000 questions, output in many blocks" "$thousand_answers" "$thousand_answers"

play() {
  local folder=$1 name=$2 input=$3
  shift 3
  # shellcheck disable=SC2059
  printf "$input" >"$folder/$name.in"
  local status=0
  "$@" <"$folder/$name.in" >"$folder/$name" 2>"$folder/$name.err" || status=$?
  echo "$status" >"$folder/$name.status"
}

same_transcripts() {
  local folder=$1 expected=$2 got=$3 quiet=${4:-}
  if [[ $(<"$folder/$expected.status") == "$(<"$folder/$got.status")" ]] &&
    cmp -s "$folder/$expected" "$folder/$got" && [[ ! -s "$folder/$got.err" ]]; then
    return 0
  fi
  [[ -n $quiet ]] && return 1
  echo "    exit status $(<"$folder/$got.status"), expected $(<"$folder/$expected.status")"
  cmp "$folder/$expected" "$folder/$got" | head -n 3
  head -c 600 "$folder/$got" | od -c | head -n 20
  head -n 5 "$folder/$got.err" | sed 's/^/    /'
  return 1
}
