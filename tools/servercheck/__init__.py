"""Checks of a download server against what the firmware's HTTPS client needs
(tools/check_server.py is the command)."""
