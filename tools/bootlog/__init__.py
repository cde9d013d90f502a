"""Reading the application's boot.log: runs, cycles and download attempts."""
