#!/bin/busybox sh
# The guest's first process, from its initramfs. Loads the modules (9p and
# the overlay first: they bring in everything else), mounts this machine's
# root read-only with a tmpfs above it, so that the project's programs and
# Debian's run unchanged, and the run folder writable at its own path, then
# runs the cases script on that root and powers off. The kernel command line
# names both: usb_cases=SCRIPT usb_run=FOLDER.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

# Three controllers, so that three remotes can be plugged in at once.
for module in $(cat /modules/order); do
  case $module in
    dummy_hcd.ko) insmod /modules/$module num=3 ;;
    *) insmod /modules/$module ;;
  esac
done

for word in $(cat /proc/cmdline); do
  case $word in
    usb_cases=*) cases=${word#usb_cases=} ;;
    usb_run=*) run=${word#usb_run=} ;;
  esac
done

nine_p="trans=virtio,version=9p2000.L,msize=512000"
mkdir -p /host /layers /root
mount -t 9p -o "$nine_p,ro,cache=loose" host /host
mount -t tmpfs layers /layers
mkdir /layers/upper /layers/work
mount -t overlay root -o lowerdir=/host,upperdir=/layers/upper,workdir=/layers/work /root
mount -t 9p -o "$nine_p" run "/root$run"
for place in proc sys dev; do mount --move /$place /root/$place; done
exec switch_root /root /bin/sh -c "bash '$cases' '$run' >'$run/guest.log' 2>&1; echo o >/proc/sysrq-trigger; while :; do :; done"
