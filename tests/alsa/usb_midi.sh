# SPDX-License-Identifier: MIT
# Inside the VM: a USB MIDI device made in software. dummy_hcd is a USB host and device
# controller in one; a MIDI gadget made through configfs plugs into it, and the host side
# sees a USB MIDI interface (snd-usb-audio) whose sequencer port is what Quorvi lists.
# The gadget's own sound card receives, on its raw MIDI device, what the host side sends.
# Sourced after tests/e2e/lib.sh.
# shellcheck shell=bash

USB_PRODUCT="USB Keys"
USB_GADGET=/sys/kernel/config/usb_gadget/quorvi

# usb_make: the modules and the gadget, not yet plugged in. The kernel cannot load
# snd-seq-midi by itself from this initramfs: without it the card gets no sequencer port.
usb_make() {
  modprobe -a dummy_hcd libcomposite usb_f_midi snd-usb-audio snd-seq-midi ||
    fail "the USB MIDI modules did not load"
  mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config
  mkdir "$USB_GADGET" "$USB_GADGET/strings/0x409" "$USB_GADGET/configs/c.1" \
    "$USB_GADGET/functions/midi.usb0" || fail "no USB gadget could be made"
  echo 0x1d6b >"$USB_GADGET/idVendor"
  echo 0x0104 >"$USB_GADGET/idProduct"
  echo "$USB_PRODUCT" >"$USB_GADGET/strings/0x409/product"
  ln -s "$USB_GADGET/functions/midi.usb0" "$USB_GADGET/configs/c.1/"
}

# The host side's sequencer address ("24:0"), empty while it is not there.
usb_addr() {
  aconnect -o | awk -v name="'$USB_PRODUCT'" '/^client/ && index($0, name) { sub(":", "", $2); print $2 ":0"; exit }'
}
usb_listed() { [ -n "$(usb_addr)" ]; }
# The gadget's card number, empty while it is not there.
gadget_card() { awk '/ - f_midi$/ { print $1; exit }' /proc/asound/cards; }
usb_gone() { [ -z "$(usb_addr)" ] && [ -z "$(gadget_card)" ]; }
gadget_ready() { local c; c=$(gadget_card); [ -n "$c" ] && [ -c "/dev/snd/midiC${c}D0" ]; }

# usb_plug: the gadget bound to the controller; sets USB_ADDR once the host side is listed.
usb_plug() {
  ls /sys/class/udc >"$USB_GADGET/UDC" || fail "the gadget could not be plugged in"
  wait_for $LONG usb_listed || fail "no sequencer port for the USB device: $(aconnect -o)"
  wait_for $LONG gadget_ready || fail "the gadget has no raw MIDI device: $(cat /proc/asound/cards)"
  USB_ADDR=$(usb_addr)
}
# usb_unplug: the gadget unbound; returns once both of its cards are gone.
usb_unplug() {
  echo "" >"$USB_GADGET/UDC"
  wait_for $LONG usb_gone || fail "the USB device stayed: $(aconnect -o)"
}

# gadget_listen NAME: what the gadget receives, into $E2E_TMP/NAME.bin; sets GADGET_PID.
gadget_listen() {
  cat "/dev/snd/midiC$(gadget_card)D0" >"$E2E_TMP/$1.bin" &
  GADGET_PID=$!
  E2E_PIDS+=($GADGET_PID)
}
bytes_at_least() { [ "$(stat -c %s "$E2E_TMP/$1.bin")" -ge "$2" ]; }
gadget_bytes() { od -An -v -tx1 "$E2E_TMP/$1.bin" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
# expect_bytes NAME BYTES: waits until the gadget received as many bytes, then compares.
expect_bytes() {
  local name=$1 want=$2
  wait_for $LONG bytes_at_least "$name" "$(wc -w <<<"$want")" ||
    fail "the USB device received '$(gadget_bytes "$name")', not '$want'"
  [ "$(gadget_bytes "$name")" = "$want" ] ||
    fail "the USB device received '$(gadget_bytes "$name")', not '$want'"
}
