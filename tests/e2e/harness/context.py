"""What the runner hands to the test it runs: where the application and the servers are,
the session the test runs in, and where its artifacts go."""

import dataclasses


@dataclasses.dataclass
class Context:
    app: str
    source: str
    artifacts: str
    session: object

    @property
    def fixture_source(self):
        return self.source + "/tests/fixtures/server"

    @property
    def bundled_source(self):
        return self.source


current = None
