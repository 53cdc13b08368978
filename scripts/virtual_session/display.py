"""A virtual X display of its own."""

from virtual_session import children

WIDTH, HEIGHT = 1600, 1000


class VirtualDisplay(children.Helper):
    """An Xvfb; -displayfd lets it pick a free display number without races. It does not
    reset when its last client disconnects: the screen stays as it is between runs of the
    application. `name` is the DISPLAY value once started."""

    def __init__(self, width=WIDTH, height=HEIGHT, white_root=False, log_path=None, env=None):
        self.arguments = ["Xvfb", "-displayfd", "{fd}", "-screen", "0", "%dx%dx24" % (width, height),
                          "-nolisten", "tcp", "-noreset"]
        if white_root:
            self.arguments.append("-wr")
        self.log_path = log_path
        self.env = env
        self.name = None

    def start(self):
        self.process, number = children.start_reporting(self.arguments, "Xvfb", self.log_path, self.env)
        self.name = ":" + number
        return self
