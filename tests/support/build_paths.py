"""Where a build directory keeps the programs the tests run."""
import os


class Build:
    def __init__(self, build_dir):
        self.dir = os.path.abspath(build_dir)
        self.dos_driver = self.dos_program("QV715DOS")
        self.hosted_driver = os.path.join(self.dir, "src", "platform", "linux", "qv715dos")
        self.device = os.path.join(self.dir, "tools", "qv715-device", "qv715-device")

    def dos_program(self, name):
        """A .COM program built by dos_program() in CMake."""
        return os.path.join(self.dir, name + ".COM")
