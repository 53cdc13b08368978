"""Tallowby: the local web server of the TESKAR DUDIV sound-effects library manager."""
