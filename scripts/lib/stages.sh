# Stage timing for the long scripts: `stage NAME` closes the previous stage and
# opens the next; `stage_report` closes the last and prints every stage's
# time. An exit, green or not, prints the times so far.
stage_names=()
stage_seconds=()
stage_started=""
stage_current=""

stage_close() {
  if [ -n "$stage_current" ]; then
    stage_names+=("$stage_current")
    stage_seconds+=($((SECONDS - stage_started)))
    stage_current=""
  fi
}

stage() {
  stage_close
  stage_current="$1"
  stage_started=$SECONDS
  echo "=== $1 ==="
}

stage_report() {
  stage_close
  echo "--- stage times ---"
  local i total=0
  for i in "${!stage_names[@]}"; do
    printf '%-28s %4d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
    total=$((total + stage_seconds[$i]))
  done
  printf '%-28s %4d s\n' "total" "$total"
}
