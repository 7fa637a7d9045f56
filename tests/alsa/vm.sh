#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one script inside a virtual machine that has a real ALSA sequencer: Debian's own
# kernel under qemu, this machine's root filesystem shared read-only over 9p (so the
# guest runs the very binaries of this tree), tmpfs for every writable place, and the
# sequencer's modules loaded (snd-seq, snd-seq-dummy, snd-virmidi). The guest script
# runs as root with WORKDIR, shared writable, at /run/out.
# usage: [QUORVI_VM_SHARE=DIR:...] vm.sh WORKDIR SECONDS SCRIPT [ARGS...]
#   QUORVI_VM_SHARE: more folders the guest must see where they are (a build folder).
# Exit status: the script's; 77 (after one line saying why) where no VM can run here;
# 124 when the guest did not finish within SECONDS.
set -u
WORK=$1 LIMIT=$2 SCRIPT=$3
shift 3
mkdir -p "$WORK"

skip() { echo "SKIPPED: no virtual machine here: $*"; exit 77; }

QEMU=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 is not installed"
"$QEMU" -version >/dev/null 2>&1 || skip "qemu-system-x86_64 does not start here"
[ "$(uname -m)" = x86_64 ] || skip "not an x86-64 machine"
command -v cpio >/dev/null || skip "cpio is not installed"
[ -x /bin/busybox ] && file -L /bin/busybox 2>/dev/null | grep -q 'statically linked' ||
  skip "no static busybox (busybox-static)"

# The newest installed kernel whose sequencer modules are installed beside it.
KVER=""
for k in $(ls -v /boot/vmlinuz-* 2>/dev/null); do
  v=${k#/boot/vmlinuz-}
  [ -e "/lib/modules/$v/kernel/sound/core/seq/snd-seq.ko" ] ||
    [ -e "/lib/modules/$v/kernel/sound/core/seq/snd-seq.ko.xz" ] && KVER=$v
done
[ -n "$KVER" ] || skip "no kernel with the ALSA sequencer's modules (linux-image-amd64)"
[ -r "/boot/vmlinuz-$KVER" ] || skip "/boot/vmlinuz-$KVER cannot be read"
MODS=/lib/modules/$KVER

# The uncompressed kernel boots through its PVH entry, which skips unpacking itself
# under emulation: about half the boot time. Its xz stream starts at the format's magic.
KERNEL=$WORK/vmlinux
if [ ! -s "$KERNEL" ]; then
  off=$(grep -obUaP '\xfd7zXZ\x00' "/boot/vmlinuz-$KVER" | head -n 1 | cut -d: -f1)
  if [ -n "$off" ]; then
    tail -c +$((off + 1)) "/boot/vmlinuz-$KVER" | xz -dc >"$KERNEL" 2>/dev/null
  fi
  # Not an ELF (no xz inside, or a damaged stream): boot the compressed image.
  head -c 4 "$KERNEL" 2>/dev/null | grep -q 'ELF' || cp "/boot/vmlinuz-$KVER" "$KERNEL"
fi

# The initramfs: busybox, the modules that reach the 9p root, and an init that mounts it.
INITRD=$WORK/initrd.cpio
if [ ! -s "$INITRD" ]; then
  ROOTFS=$WORK/initramfs
  rm -rf "$ROOTFS"
  mkdir -p "$ROOTFS"/{bin,dev,proc,sys,newroot,lib}
  cp /bin/busybox "$ROOTFS/bin/busybox"
  ln -s busybox "$ROOTFS/bin/sh"
  # Each module after the ones it needs, as modules.dep names them.
  list=()
  add_module() {
    local want=$1 line dep
    line=$(grep -E "(^|/)$want\.ko(\.xz)?:" "$MODS/modules.dep" | head -n 1) || return 0
    [ -n "$line" ] || return 0 # built into the kernel
    for dep in $(echo "${line#*:}" | tr ' ' '\n' | tac); do
      dep=$(basename "$dep"); add_module "${dep%%.ko*}"
    done
    dep=${line%%:*}
    for m in "${list[@]}"; do [ "$m" = "$dep" ] && return 0; done
    list+=("$dep")
  }
  for m in virtio virtio_ring virtio_pci 9pnet 9pnet_virtio 9p; do add_module "$m"; done
  for m in "${list[@]}"; do
    case $m in
      *.xz) xz -dc "$MODS/$m" >"$ROOTFS/lib/$(basename "${m%.xz}")" ;;
      *) cp "$MODS/$m" "$ROOTFS/lib/" ;;
    esac
    basename "${m%.xz}" >>"$ROOTFS/modules"
  done
  cat >"$ROOTFS/init" <<'EOF'
#!/bin/sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
# The accelerator's probe only asks whether a guest gets this far quickly.
[ -n "${quorvi_probe:-}" ] && echo o >/proc/sysrq-trigger
for m in $(cat /modules); do insmod /lib/$m || echo "init: insmod $m failed"; done
# Read-only and unchanging while the guest runs: the page cache may keep what it read.
mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=512000,cache=loose root /newroot ||
  { echo "init: no 9p root"; poweroff -f; }
mkdir -p /host /out
mount --bind /newroot /host
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out /out
R=/newroot
for d in tmp run var/tmp var/lib/xkb root; do mount -t tmpfs -o mode=1777 tmpfs $R/$d; done
chmod 700 $R/root
# What the guest must see although a writable place now covers it (a tree under /tmp).
while read -r p; do
  for d in /tmp /run /var/tmp /root; do
    case $p in $d/*) mkdir -p "$R$p" && mount --bind "/host$p" "$R$p" ;; esac
  done
done </out/keep
mount -t devtmpfs dev $R/dev
mkdir -p $R/dev/pts $R/dev/shm $R/run/out
ln -s /proc/self/fd $R/dev/fd
for i in 0 1 2; do ln -s /proc/self/fd/$i $R/dev/$(echo stdin stdout stderr | cut -d' ' -f$((i + 1))); done
mount -t devpts devpts $R/dev/pts
mount -t tmpfs -o mode=1777 tmpfs $R/dev/shm
mount -t proc proc $R/proc
mount -t sysfs sys $R/sys
mount --bind /out $R/run/out
chroot $R /bin/sh /run/out/guest-init
poweroff -f
EOF
  chmod +x "$ROOTFS/init"
  (cd "$ROOTFS" && find . | cpio -o -H newc --quiet >"$INITRD")
fi

# Inside the guest, after the init above: the sequencer, a plain environment, the script.
printf '%q ' "$SCRIPT" "$@" >"$WORK/guest.cmd"
# This tree, the shared folders and the directories of the files named on the command
# line stay visible.
{
  cd "$(dirname "$0")/../.." && pwd
  tr ':' '\n' <<<"${QUORVI_VM_SHARE:-}" | while read -r d; do [ -n "$d" ] && realpath "$d"; done
  for a in "$SCRIPT" "$@"; do case $a in /*) [ -e "$a" ] && dirname "$a" ;; esac; done
} >"$WORK/keep"
cat >"$WORK/guest-init" <<'EOF'
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR=/run/user/0
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
rm -f /run/out/rc
if modprobe -a snd-seq snd-seq-dummy snd-virmidi 2>/run/out/modprobe.err && [ -e /dev/snd/seq ]; then
  (eval "$(cat /run/out/guest.cmd)") </dev/null >/run/out/guest.log 2>&1
  echo $? >/run/out/rc
else
  echo "the sequencer's modules did not load: $(cat /run/out/modprobe.err)" >/run/out/guest.log
  echo 1 >/run/out/rc
fi
sync
EOF

# KVM only where a short probe shows it working: on some machines /dev/kvm opens but a
# guest under it runs far slower than plain emulation.
ACCEL=(-accel tcg,thread=multi -cpu max)
case ${QUORVI_VM_ACCEL:-probe} in
  kvm) ACCEL=(-accel kvm -cpu host) ;;
  tcg) ;;
  probe)
    if [ -w /dev/kvm ]; then
      if timeout 5 "$QEMU" -accel kvm -cpu host -m 256 -smp 1 -nodefaults -no-reboot \
        -display none -serial none -monitor none -kernel "$KERNEL" -initrd "$INITRD" \
        -append "console=ttyS0 quiet panic=-1 rdinit=/init quorvi_probe=1" \
        >/dev/null 2>&1; then
        ACCEL=(-accel kvm -cpu host)
      fi
    fi
    ;;
esac

CPUS=$(nproc)
[ "$CPUS" -gt 2 ] && CPUS=2
timeout "$LIMIT" "$QEMU" "${ACCEL[@]}" -m 1024 -smp "$CPUS" -nodefaults -no-reboot -no-user-config \
  -display none -monitor none -serial "file:$WORK/console.log" \
  -kernel "$KERNEL" -initrd "$INITRD" \
  -append "console=ttyS0 loglevel=3 panic=-1 rdinit=/init" \
  -fsdev local,id=root,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=root,mount_tag=root \
  -fsdev local,id=out,path="$WORK",security_model=none,multidevs=remap \
  -device virtio-9p-pci,fsdev=out,mount_tag=out \
  >"$WORK/qemu.log" 2>&1
qrc=$?
cat "$WORK/guest.log" 2>/dev/null
if [ "$qrc" = 124 ]; then
  echo "FAIL: the guest did not finish within $LIMIT s; its console:"
  tail -n 20 "$WORK/console.log"
  exit 124
fi
if [ ! -s "$WORK/rc" ]; then
  echo "FAIL: the guest ended without a result (qemu status $qrc): $(cat "$WORK/qemu.log")"
  tail -n 20 "$WORK/console.log"
  exit 1
fi
exit "$(cat "$WORK/rc")"
