"""Polling waits with generous limits: the only way tests synchronise with the application."""

from virtual_session.waiting import WaitTimeout, wait_until

__all__ = ["WaitTimeout", "wait_until"]
