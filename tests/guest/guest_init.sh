#!/bin/busybox sh
# The test guest's init: loads the modules, waits for the USB adapters, and
# then takes commands from the console, one line at a time: "SEQ COMMAND
# LENGTH", LENGTH the characters before it, each answered with one line
# "@@SEQ ..." (a line whose length does not match, cut or merged on the way:
# "@@ERR", and the sender tries again):
#   S ID ARGS...   start the job "job ID ARGS..." (guest_job.sh): OK ID
#   P              the guest's uptime, and the jobs that have ended and were
#                  not fetched with the uptime at their end: DONE NOW ID:END...
#   G ID           a job's exit status and files, each gzip'd in base64 ("x"
#                  and the text, "-" for none): RES ID RC STATUS LOG OUTPUT
/bin/busybox --install -s /bin
export PATH=/bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /run /tmp
for m in $(cat /etc/guest-modules); do
    insmod /mods/$m.ko || echo "@@FAIL insmod $m"
done
usb=$(cat /etc/guest-adapters)
n=0
while [ "$(ls /sys/class/tty | grep -c '^ttyUSB')" -lt "$usb" ] && [ $n -lt 600 ]; do
    sleep 0.1
    n=$((n + 1))
done
chmod 666 /dev/ttyS1 /dev/ttyS2 /dev/ttyS3 /dev/ttyUSB* 2>/dev/null
stty raw -echo
for t in /sys/class/tty/ttyUSB*; do
    [ -e "$t" ] && echo "@@TTY ${t##*/} $(readlink -f "$t")"
done
echo "@@READY"
pack() {
    if [ -e "$1" ]; then printf x; gzip -c "$1" | base64 -w 0; else printf -; fi
}
# Two minutes without a command: the tests have gone, and the guest ends.
while read -t 120 -r line; do
    body=${line% *}
    if [ "${#body}" != "${line##* }" ]; then
        echo "@@ERR ${#body}"
        continue
    fi
    set -- $body
    seq=$1 cmd=$2 id=$3
    shift 2
    [ $# -gt 0 ] && shift
    rest="$*"
    case $cmd in
    S)
        # Sent again when the answer was slow: started once.
        if mkdir "/run/$id" 2>/dev/null; then
            chmod 777 "/run/$id"
            (
                /bin/job "$id" $rest
                read -r up _ </proc/uptime
                echo "$up" >"/run/$id/ended"
                mv "/run/$id/ended" "/run/$id/done"
            ) </dev/null >/dev/null 2>&1 &
        fi
        echo "@@$seq OK $id"
        ;;
    P)
        read -r list _ </proc/uptime
        for d in /run/*/done; do
            [ -e "$d" ] || continue
            j=${d%/done}
            j=${j#/run/}
            read -r up <"$d"
            [ -e "/run/$j/fetched" ] || list="$list $j:$up"
        done
        echo "@@$seq DONE $list"
        ;;
    G)
        touch "/run/$id/fetched"
        echo "@@$seq RES $id $(cat "/run/$id/rc" 2>/dev/null || echo -) $(pack "/run/$id/qv715.sts") $(pack "/run/$id/qv715.log") $(pack "/run/$id/out")"
        ;;
    *)
        echo "@@$seq ERR $cmd"
        ;;
    esac
done
poweroff -f
