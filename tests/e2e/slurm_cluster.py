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
    def __init__(self, folder, cpus=2, extra="", nodes=None, max_time="INFINITE"):
        self.dir = Path(folder)
        self.cpus = cpus
        self.nodes = nodes  # names of several nodes on this machine, each a slurmd of its own; None: one node
        self.extra = extra  # further slurm.conf lines
        self.max_time = max_time  # the partition's time limit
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
SlurmdSpoolDir={d}/spool{"/%n" if self.nodes else ""}
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd{".%n" if self.nodes else ""}.pid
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
{self._node_lines(host)}
{self.extra}""")

    def _node_lines(self, host):
        if not self.nodes:
            return (f"NodeName={host} CPUs={self.cpus} State=UNKNOWN\n"
                    f"PartitionName=main Nodes={host} Default=YES MaxTime={self.max_time} State=UP")
        for name in self.nodes:
            (self.dir / "spool" / name).mkdir(parents=True, exist_ok=True)
        # A stopped node goes DOWN quickly, so that its tasks end as a node failure.
        lines = ["SlurmdTimeout=10"]
        lines += [f"NodeName={name} NodeHostname={host} NodeAddr=127.0.0.1 Port={free_port()} CPUs={self.cpus} "
                  "State=UNKNOWN" for name in self.nodes]
        lines.append(f"PartitionName=main Nodes={','.join(self.nodes)} Default=YES MaxTime={self.max_time} State=UP")
        return "\n".join(lines)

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
        daemons = [["slurmctld"]] + ([["slurmd", "-N", name] for name in self.nodes] if self.nodes else [["slurmd"]])
        for daemon in daemons:
            r = subprocess.run([*daemon, "-f", str(self.conf)], env=self.env, capture_output=True)
            if r.returncode != 0:
                self.stop()
                raise SlurmUnavailable(f"{daemon[0]} did not start: {r.stderr.decode(errors='replace').strip()}")
        deadline = time.time() + timeout
        count = len(self.nodes) if self.nodes else 1
        while time.time() < deadline:
            r = subprocess.run(["sinfo", "-h", "-o", "%T %D"], env=self.env, capture_output=True, timeout=30)
            if r.returncode == 0 and r.stdout.decode().split() == ["idle", str(count)]:
                return self
            time.sleep(0.5)
        log = (d / "slurmctld.log").read_text(errors="replace")[-2000:] if (d / "slurmctld.log").exists() else ""
        self.stop()
        raise SlurmUnavailable("the node did not become idle: " + log)

    def stop_node(self, name):
        """Stops a node as a crash would: its slurmd and every process of its jobs are killed at once."""
        doomed = set()
        try:
            doomed.add(int((self.dir / f"slurmd.{name}.pid").read_text().strip()))
        except (OSError, ValueError):
            pass
        # The node's step daemons are named for their jobs; its tasks carry the node's name.
        jobs = subprocess.run(["squeue", "-h", "-w", name, "-o", "%A"], env=self.env, capture_output=True,
                              timeout=30).stdout.split()
        steps = tuple(b"slurmstepd: [" + job + b"." for job in jobs)
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                env = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
                command = Path(f"/proc/{pid}/cmdline").read_bytes()
            except OSError:
                continue
            if f"SLURMD_NODENAME={name}".encode() in env or (steps and command.startswith(steps)):
                doomed.add(int(pid))
        for pid in doomed:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def stop(self):
        names = ["slurmd"] if not self.nodes else [f"slurmd.{n}" for n in self.nodes]
        for name in names + ["slurmctld", "munged"]:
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
