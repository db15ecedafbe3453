#!/usr/bin/env bash
# Builds the guest that the usb stage boots, from Debian's packages alone:
# the kernel of linux-image-amd64 (apt-get download, not installed here) and
# an initramfs of busybox-static, tests/usb/init.sh and the few modules that
# the guest loads before it can reach this machine's root over 9p. Prints the
# folder holding "vmlinuz" and "initrd". Built once; a newer kernel in the
# archive, or a change of these scripts, builds it again.
#
#   tests/usb/guest.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
guest=$1/usb-guest
mkdir -p "$guest"
cd "$guest"

# linux-image-amd64 only depends on the kernel package of the day.
kernel_package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)/\1/p' | head -1)
version=${kernel_package#linux-image-}
# The kernel's version and these scripts' text make the guest what it is.
stamp="$version $(cat "$here/guest.sh" "$here/init.sh" | sha256sum)"
if [ "$(cat ready 2>/dev/null)" = "$stamp" ]; then
  echo "$guest"
  exit 0
fi
rm -rf kernel initramfs ready
ls ./"${kernel_package}"_*.deb >/dev/null 2>&1 || apt-get download -q "$kernel_package" >&2
dpkg-deb -x ./"${kernel_package}"_*.deb kernel
cp "kernel/boot/vmlinuz-$version" vmlinuz

# The modules the guest needs and what they need, in loading order. The
# package leaves modules.dep to its installation; busybox makes it here.
modules=kernel/lib/modules/$version
busybox depmod -b kernel "$version"
wanted=(virtio_pci 9pnet_virtio 9p overlay configfs dummy_hcd libcomposite usb_f_acm cdc-acm)
order=()
add_module() {  # path relative to the modules folder
  local path=$1 dependency
  [[ " ${order[*]} " == *" $path "* ]] && return
  for dependency in $(sed -n "s|^$path: *||p" "$modules/modules.dep"); do add_module "$dependency"; done
  order+=("$path")
}
for name in "${wanted[@]}"; do
  path=$(grep -o "^[^:]*/$name\.ko" "$modules/modules.dep") || { echo "no module $name in $kernel_package" >&2; exit 1; }
  add_module "$path"
done

mkdir -p initramfs/bin initramfs/modules initramfs/proc initramfs/sys initramfs/dev
cp /bin/busybox initramfs/bin/busybox
cp "$here/init.sh" initramfs/init
for path in "${order[@]}"; do
  cp "$modules/$path" initramfs/modules/
  basename "$path" >>initramfs/modules/order
done
(cd initramfs && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >initrd
echo "$stamp" >ready
echo "$guest"
