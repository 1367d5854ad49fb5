#!/usr/bin/env bash
# Fails when the core library links, includes or calls window code.
# $1 the core archive, $2 its link libraries, $3 the source folder.
set -u
archive=$1 libs=$2 src=$3
fail=0
if grep -qi 'widgets' <<<"$libs"; then
  echo "core links a widgets library: $libs"; fail=1
fi
bad=$(cd "$src" && grep -rlE '#include *<(QtWidgets/|QWidget|QApplication|QMainWindow|QDialog|QMessageBox)' \
  --include='*.cpp' --include='*.h' . | grep -v '/widgets/' | grep -v '^./Vardolin.cpp$')
if [ -n "$bad" ]; then
  echo "core sources include window headers:"; echo "$bad"; fail=1
fi
if nm -C --undefined-only "$archive" 2>/dev/null | grep -qE 'QWidget|QApplication::'; then
  echo "core archive refers to window classes:"
  nm -C --undefined-only "$archive" | grep -E 'QWidget|QApplication::' | sort -u | head; fail=1
fi
[ $fail -eq 0 ] && echo "core is free of window code"
exit $fail
