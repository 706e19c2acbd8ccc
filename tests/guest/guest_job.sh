#!/bin/sh
# One job of the test guest, in its own directory /run/ID:
#   job ID run USER PORT CASEFILE COM1 COM2 COM3 COM4
#       qv715dos PORT as USER (root or nobody), on the command file
#       /cases/CASEFILE, with the four COM ports and the exchange log set
#   job ID open USER TTY
#       an open of TTY for reading and writing, as USER
#   job ID ports LOCKDIR
#       qv715 ports --json --all, with that lock folder
#   job ID cable TTY
#       qv715 cable TTY, the other COM ports on paths that do not exist
#   job ID drain TTY
#       TTY held open for half a second, what arrives in that time dropped
# Its exit status goes to rc, what it printed to out.
id=$1
kind=$2
shift 2
cd "/run/$id" || exit 1
case $kind in
run)
    user=$1 port=$2
    cp "/cases/$3" qv715.cmd
    shift 3
    run="QV715_COM1=$1 QV715_COM2=$2 QV715_COM3=$3 QV715_COM4=$4 QV715_LOG=qv715.log QV715_LOCK_DIR=/run/$id /bin/qv715dos $port"
    if [ "$user" = root ]; then
        env $run >out 2>&1
    else
        su "$user" -s /bin/sh -c "env $run" >out 2>&1
    fi
    ;;
open)
    su "$1" -s /bin/sh -c "exec 3<>$2" >out 2>&1
    ;;
drain)
    (exec 3<"$1" && sleep 0.5) >out 2>&1
    ;;
ports)
    QV715_LOCK_DIR=$1 /bin/qv715 ports --json --all >out 2>&1
    ;;
cable)
    QV715_COM1=/run/no-line-COM1 QV715_COM2=/run/no-line-COM2 QV715_COM3=/run/no-line-COM3 \
        QV715_COM4=/run/no-line-COM4 QV715_LOCK_DIR=/run/$id /bin/qv715 cable "$1" >out 2>&1
    ;;
esac
echo $? >rc
