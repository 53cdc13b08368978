"""What the runner hands to the test it runs: where the application and the servers are,
the session the test runs in, and where its artifacts go."""


class Context:
    def __init__(self, app, source, artifacts, session):
        self.app = app
        self.source = source
        self.artifacts = artifacts
        self.session = session

    @property
    def fixture_source(self):
        return self.source + "/tests/fixtures/server"

    @property
    def bundled_source(self):
        return self.source


current = None
