# Sourced by the long scripts (build-windows.sh, test.sh): their work in named stages, each
# announced with the clock time when it starts and its duration when it ends.
#   stage NAME   ends the stage before (if any) and starts NAME
#   end_stage    ends the current stage
# stage_times keeps one line per ended stage ("  4m07s  NAME"), for a summary at the end.
stage_times=()
stage_name=""
stage_started=$SECONDS
elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
stage() {
  end_stage
  stage_name="$1"
  stage_started=$SECONDS
  echo "==> [$(date +%H:%M:%S)] $stage_name" >&2
}
end_stage() {
  if [ -n "$stage_name" ]; then
    local took=$((SECONDS - stage_started))
    stage_times+=("$(printf '%6s  %s' "$(elapsed "$took")" "$stage_name")")
    echo "    done in $(elapsed "$took"): $stage_name" >&2
  fi
  stage_name=""
}
