"""A private single-node Slurm cluster for tests and benchmarks: munged with its own key, socket and pid
file, slurmctld and slurmd with a generated slurm.conf on free ports, everything in one temporary folder.

As a module: PrivateSlurm(folder).start() / .stop(), and .env for the client commands (SLURM_CONF).
As a program: "slurm_cluster.py start FOLDER" prints the slurm.conf path once the node is idle;
"slurm_cluster.py stop FOLDER" stops the daemons by their pid files."""
import os
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SlurmUnavailable(Exception):
    """The daemons cannot run here (not root, programs missing, or they did not come up)."""


class PrivateSlurm:
    def __init__(self, folder, cpus=2, extra=""):
        self.dir = Path(folder)
        self.cpus = cpus
        self.extra = extra  # further slurm.conf lines
        self.conf = self.dir / "slurm.conf"
        self.env = dict(os.environ, SLURM_CONF=str(self.conf))

    def _write_conf(self):
        host = socket.gethostname().split(".")[0]
        d = self.dir
        for sub in ("state", "spool"):
            (d / sub).mkdir(parents=True, exist_ok=True)
        self.conf.write_text(f"""\
ClusterName=kf{os.getpid()}
SlurmctldHost={host}
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
AuthType=auth/munge
AuthInfo=socket={d}/munge.socket.2
SlurmUser=root
SlurmdUser=root
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/spool
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd.pid
SlurmctldLogFile={d}/slurmctld.log
SlurmdLogFile={d}/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SchedulerParameters=sched_min_interval=0
KillWait=2
MessageTimeout=10
MinJobAge=600
NodeName={host} CPUs={self.cpus} State=UNKNOWN
PartitionName=main Nodes={host} Default=YES MaxTime=INFINITE State=UP
{self.extra}""")

    def start(self, timeout=30):
        if os.geteuid() != 0:
            raise SlurmUnavailable("the private Slurm cluster needs root")
        for program in ("munged", "mungekey", "slurmctld", "slurmd", "sinfo"):
            if not any(Path(p, program).exists() for p in os.environ.get("PATH", "").split(":") + ["/usr/sbin"]):
                raise SlurmUnavailable(f"{program} is not installed")
        self.dir.mkdir(parents=True, exist_ok=True)
        d = self.dir
        subprocess.run(["mungekey", "-c", "-k", str(d / "munge.key")], check=True, capture_output=True)
        os.chmod(d / "munge.key", 0o600)
        subprocess.run(["munged", "--key-file", str(d / "munge.key"), "--socket", str(d / "munge.socket.2"),
                        "--pid-file", str(d / "munged.pid"), "--log-file", str(d / "munged.log"),
                        "--seed-file", str(d / "munged.seed"), "--force"], check=True, capture_output=True)
        self._write_conf()
        for daemon in ("slurmctld", "slurmd"):
            r = subprocess.run([daemon, "-f", str(self.conf)], env=self.env, capture_output=True)
            if r.returncode != 0:
                self.stop()
                raise SlurmUnavailable(f"{daemon} did not start: {r.stderr.decode(errors='replace').strip()}")
        deadline = time.time() + timeout
        while time.time() < deadline:
            r = subprocess.run(["sinfo", "-h", "-o", "%T"], env=self.env, capture_output=True, timeout=30)
            if r.returncode == 0 and r.stdout.decode().strip() == "idle":
                return self
            time.sleep(0.5)
        log = (d / "slurmctld.log").read_text(errors="replace")[-2000:] if (d / "slurmctld.log").exists() else ""
        self.stop()
        raise SlurmUnavailable("the node did not become idle: " + log)

    def stop(self):
        for name in ("slurmd", "slurmctld", "munged"):
            pid_file = self.dir / f"{name}.pid"
            try:
                pid = int(pid_file.read_text().strip())
            except (OSError, ValueError):
                continue
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            for _ in range(100):
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)
            else:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit("usage: slurm_cluster.py start|stop FOLDER")
    cluster = PrivateSlurm(sys.argv[2])
    if sys.argv[1] == "stop":
        cluster.stop()
    else:
        try:
            cluster.start()
        except SlurmUnavailable as e:
            sys.exit(f"slurm_cluster: {e}")
        print(cluster.conf)
