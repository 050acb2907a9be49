#!/usr/bin/env bash
# Checks a udev rules file for the bridge chips: every rule line matches the
# USB device (SUBSYSTEM=="usb") by vendor id 0403 and one product id and
# grants it to the group plugdev with mode 0660 and to the user at the seat
# (TAG+="uaccess"), nothing more; together the
# lines cover exactly the product ids 6010, 6011 and 6014, each once. udev
# itself cannot run here, and its faults are silent: an "=" where "==" belongs
# is an assignment that makes the rule match every device, an id in capitals
# never matches sysfs' lower-case one, and a rule that udev cannot parse is
# skipped with a log line nobody reads.
# Usage: check_udev_rule.sh <rules file>
set -uo pipefail
rules=$1
[[ -f $rules ]] || { echo "no rules file $rules"; exit 1; }
status=0
ids=()
number=0
while IFS= read -r line || [[ -n $line ]]; do
  number=$((number + 1))
  [[ $line =~ ^[[:space:]]*(#.*)?$ ]] && continue
  fail() { echo "line $number: $*: $line"; status=1; }
  [[ $line == *\\ ]] && { fail "a continued line"; continue; }
  declare -A seen=()
  product=
  IFS=',' read -r -a pairs <<<"$line"
  for pair in "${pairs[@]}"; do
    pair=${pair#"${pair%%[![:space:]]*}"}
    pair=${pair%"${pair##*[![:space:]]}"}
    if [[ ! $pair =~ ^([A-Z]+(\{[A-Za-z]+\})?)(==|=|\+=)\"([^\"]*)\"$ ]]; then
      fail "not a key, operator and quoted value: '$pair'"
      continue
    fi
    key=${BASH_REMATCH[1]} op=${BASH_REMATCH[3]} value=${BASH_REMATCH[4]}
    [[ -z ${seen[$key]:-} ]] || fail "$key twice"
    seen[$key]=1
    case $key$op in
      'SUBSYSTEM==') [[ $value == usb ]] || fail "SUBSYSTEM is '$value', not usb" ;;
      'ATTR{idVendor}==') [[ $value == 0403 ]] || fail "vendor id '$value', not 0403" ;;
      'ATTR{idProduct}==') product=$value ;;
      'GROUP=') [[ $value == plugdev ]] || fail "group '$value', not plugdev" ;;
      'MODE=') [[ $value == 0660 ]] || fail "mode '$value', not 0660" ;;
      'TAG+=') [[ $value == uaccess ]] || fail "tag '$value', not uaccess" ;;
      *) fail "unexpected '$key$op'" ;;
    esac
  done
  for key in SUBSYSTEM 'ATTR{idVendor}' 'ATTR{idProduct}' GROUP MODE TAG; do
    [[ -n ${seen[$key]:-} ]] || fail "no $key"
  done
  unset seen
  [[ -n $product ]] && ids+=("$product")
done <"$rules"
listed=$(printf '%s\n' "${ids[@]}" | sort | tr '\n' ' ')
[[ $listed == "6010 6011 6014 " ]] || { echo "product ids: ${listed:-none}; expected exactly 6010 6011 6014"; status=1; }
[[ $status -eq 0 ]] && echo "$rules: 3 rules, vendor 0403, products 6010 6011 6014, group plugdev, mode 0660, uaccess"
exit "$status"
