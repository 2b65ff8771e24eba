# The scripted sessions that the Windows and the ARM builds are compared on
# with the Linux program, byte for byte. Sourced by the checks; each entry
# is NAME, the input for Windows and the input for Linux, as printf
# formats (on Windows Ctrl+Z ends the input and CR LF is a line break).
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
